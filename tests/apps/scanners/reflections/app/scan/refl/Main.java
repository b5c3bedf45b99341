package scan.refl;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Set;
import org.reflections.Reflections;
import org.reflections.scanners.Scanners;

/**
 * A Reflections application: the subtypes of Shape and the classes marked with Marker, in two
 * JARs, and the property files of the scanned package. Prints one fact a line; exits with the
 * number of subtypes found.
 */
public class Main {
    public static void main(String[] args) {
        Reflections reflections = new Reflections("scan.refl", Scanners.SubTypes, Scanners.TypesAnnotated,
                Scanners.Resources);
        List<String> shapes = names(reflections.getSubTypesOf(Shape.class));
        System.out.println("subtypes " + shapes);
        System.out.println("marked " + names(reflections.getTypesAnnotatedWith(Marker.class)));
        List<String> resources = new ArrayList<String>(reflections.getResources(".*\\.properties"));
        Collections.sort(resources);
        System.out.println("resources " + resources);
        System.exit(shapes.size());
    }

    private static List<String> names(Set<? extends Class<?>> classes) {
        List<String> names = new ArrayList<String>();
        for (Class<?> type : classes) {
            names.add(type.getName());
        }
        Collections.sort(names);
        return names;
    }
}
