package scan.spring;

import org.springframework.context.annotation.ComponentScan;

/** Scans the package whose classes lie in both JARs (a configuration of the lite kind, which
 * needs no generated subclass). */
@ComponentScan("scan.spring.parts")
public class Config {
}
