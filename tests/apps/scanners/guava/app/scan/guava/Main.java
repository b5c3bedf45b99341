package scan.guava;

import com.google.common.reflect.ClassPath;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * A Guava application that lists the classes of one package through ClassPath, from its own
 * loader and from the context loader, loads each and reads what it says, and lists the
 * package's text resources. Prints one fact a line; exits with the number of classes found.
 */
public class Main {
    public static void main(String[] args) throws Exception {
        List<String> own = list(ClassPath.from(Main.class.getClassLoader()));
        System.out.println("from its loader " + own);
        System.out.println("from the context loader " + list(ClassPath.from(Thread.currentThread().getContextClassLoader())));
        List<String> resources = new ArrayList<String>();
        for (ClassPath.ResourceInfo resource : ClassPath.from(Main.class.getClassLoader()).getResources()) {
            if (resource.getResourceName().startsWith("scan/guava/parts/") && resource.getResourceName().endsWith(".txt")) {
                resources.add(resource.getResourceName() + "=" + resource.asCharSource(java.nio.charset.StandardCharsets.UTF_8).read().trim());
            }
        }
        Collections.sort(resources);
        System.out.println("resources " + resources);
        System.exit(own.size());
    }

    private static List<String> list(ClassPath classPath) throws IOException {
        List<String> found = new ArrayList<String>();
        for (ClassPath.ClassInfo info : classPath.getTopLevelClasses("scan.guava.parts")) {
            String said;
            try {
                said = String.valueOf(info.load().getField("SAYS").get(null));
            } catch (Throwable failed) {
                said = failed.getClass().getName();
            }
            found.add(info.getSimpleName() + ":" + said);
        }
        Collections.sort(found);
        return found;
    }
}
