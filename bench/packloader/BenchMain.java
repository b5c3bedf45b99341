import java.io.BufferedReader;
import java.io.InputStreamReader;

/**
 * The benchmark application's main class: prints its first line at once, then answers each
 * "heap" line of its standard input with the heap in use after a full collection ("heap BYTES"),
 * until the input closes; so the benchmark reads the peak memory at the first line and what the
 * heap keeps after start.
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
                System.out.flush();
            }
        }
    }
}
