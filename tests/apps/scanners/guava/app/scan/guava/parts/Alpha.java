package scan.guava.parts;

/** A class of the main JAR. */
public class Alpha {
    public static final String SAYS = "alpha in app.jar";
}
