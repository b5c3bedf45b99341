package plugin;

import api.Greeter;

/** The provider in the second JAR: ServiceLoader must see it beside the first. */
public class Beta implements Greeter {
    public String greet() {
        return "beta from plugins.jar";
    }
}
