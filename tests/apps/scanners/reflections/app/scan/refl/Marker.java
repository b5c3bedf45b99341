package scan.refl;

import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;

/** The annotation whose classes are looked for. */
@Retention(RetentionPolicy.RUNTIME)
public @interface Marker {
}
