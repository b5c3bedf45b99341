package scan.refl;

/** The type whose subtypes are looked for. */
public interface Shape {
}
