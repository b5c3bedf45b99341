import java.io.BufferedReader;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Random;

/**
 * The benchmark application's main class: prints its first line at once, then answers the
 * lines of its standard input until it closes: "heap" with the heap in use after a full
 * collection ("heap BYTES"); "classes ORDER" with the time to load the classes that the
 * resource bench-classes.txt names, in its order or shuffled ("classes LOADED NANOSECONDS").
 * So the benchmark reads the peak memory at the first line, what the heap keeps after start,
 * and what loading many of the application's classes costs.
 */
public class BenchMain {
    public static void main(String[] arguments) throws Exception {
        System.out.println("first line");
        System.out.flush();
        BufferedReader input = new BufferedReader(new InputStreamReader(System.in, "UTF-8"));
        String line;
        while ((line = input.readLine()) != null) {
            if (line.equals("heap")) {
                Runtime runtime = Runtime.getRuntime();
                System.gc();
                System.out.println("heap " + (runtime.totalMemory() - runtime.freeMemory()));
            } else if (line.startsWith("classes ")) {
                System.out.println(loadClasses(line.substring(8).equals("shuffled")));
            }
            System.out.flush();
        }
    }

    /** Loads (without initialising) every class the list names; returns "classes LOADED NANOSECONDS". */
    private static String loadClasses(boolean shuffled) throws Exception {
        List<String> names = new ArrayList<String>();
        InputStream list = BenchMain.class.getResourceAsStream("/bench-classes.txt");
        BufferedReader reader = new BufferedReader(new InputStreamReader(list, "UTF-8"));
        String name;
        while ((name = reader.readLine()) != null) {
            names.add(name);
        }
        reader.close();
        if (shuffled) {
            Collections.shuffle(names, new Random(1));
        }
        ClassLoader loader = BenchMain.class.getClassLoader();
        int loaded = 0;
        long start = System.nanoTime();
        for (String each : names) {
            try {
                Class.forName(each, false, loader);
                loaded++;
            } catch (Throwable unresolved) {
                // A class whose dependencies the application does not carry is skipped.
            }
        }
        return "classes " + loaded + " " + (System.nanoTime() - start);
    }
}
