package scan.refl.parts;

/** A shape of the second JAR. */
public class Square implements scan.refl.Shape {
}
