package scan.spring.parts;

import org.springframework.stereotype.Component;

/** A component of the main JAR. */
@Component
public class Engine {
    public String toString() {
        return "engine in app.jar";
    }
}
