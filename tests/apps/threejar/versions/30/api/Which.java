package api;

/** One variant of the multi-release class: it names the variant that the runtime chose. */
public class Which {
    public static String name() {
        return "30";
    }
}
