import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Random;

/**
 * The many-class workload: loads every class that the resource cds-classes.txt names, shuffled,
 * and links each (asking for its declared methods links a class without initialising it), as an
 * application does with the classes it uses; prints "classes LOADED NANOSECONDS" and ends.
 * A class that does not link for want of the classes it refers to is counted as not loaded.
 */
public class CdsMain {
    public static void main(String[] arguments) throws Exception {
        List<String> names = new ArrayList<String>();
        BufferedReader reader = new BufferedReader(
            new InputStreamReader(CdsMain.class.getResourceAsStream("/cds-classes.txt"), "UTF-8"));
        for (String name; (name = reader.readLine()) != null;) {
            names.add(name);
        }
        reader.close();
        Collections.shuffle(names, new Random(1));
        ClassLoader loader = CdsMain.class.getClassLoader();
        int loaded = 0;
        long start = System.nanoTime();
        for (String each : names) {
            try {
                Class.forName(each, false, loader).getDeclaredMethods();
                loaded++;
            } catch (Throwable unresolved) {
                // its dependencies are not on the class path
            }
        }
        System.out.println("classes " + loaded + " " + (System.nanoTime() - start));
    }
}
