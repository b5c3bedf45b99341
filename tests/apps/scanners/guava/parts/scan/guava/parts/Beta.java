package scan.guava.parts;

/** A class of the second JAR. */
public class Beta {
    public static final String SAYS = "beta in parts.jar";
}
