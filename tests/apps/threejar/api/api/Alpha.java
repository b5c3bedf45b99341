package api;

/** The provider that rides in the same JAR as the service interface. */
public class Alpha implements Greeter {
    public String greet() {
        return "alpha from api.jar";
    }
}
