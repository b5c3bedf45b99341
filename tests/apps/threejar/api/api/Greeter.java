package api;

/** The service that the application looks up: each provider says who it is. */
public interface Greeter {
    String greet();
}
