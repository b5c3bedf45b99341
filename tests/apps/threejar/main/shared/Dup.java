package shared;

/** A class that two JARs carry: the first on the class path wins. */
public class Dup {
    public String where() {
        return "main.jar";
    }
}
