package scan.refl.parts;

/** A shape of the main JAR. */
@scan.refl.Marker
public class Circle implements scan.refl.Shape {
}
