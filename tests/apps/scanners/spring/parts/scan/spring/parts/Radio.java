package scan.spring.parts;

import org.springframework.stereotype.Service;

/** A service of the second JAR. */
@Service
public class Radio {
    public String toString() {
        return "radio in parts.jar";
    }
}
