package scan.jython.parts;

/** A Java class that the script imports. */
public class Helper {
    public static String greet() {
        return "from app.jar";
    }
}
