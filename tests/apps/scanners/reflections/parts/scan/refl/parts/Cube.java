package scan.refl.parts;

/** A marked subtype of a subtype, in the second JAR. */
@scan.refl.Marker
public class Cube extends Square {
}
