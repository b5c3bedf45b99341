package scan.spring.parts;

import org.springframework.beans.factory.annotation.Autowired;
import org.springframework.stereotype.Component;

/** A component of the second JAR that needs one of the first. */
@Component
public class Wheel {
    @Autowired
    private Engine engine;

    public String toString() {
        return "wheel in parts.jar with " + engine;
    }
}
