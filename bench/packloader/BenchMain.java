/**
 * The benchmark application's main class: prints its first line at once, then waits until its
 * standard input closes, so that the benchmark can read the process's peak memory at that line.
 */
public class BenchMain {
    public static void main(String[] arguments) throws Exception {
        System.out.println("first line");
        System.out.flush();
        while (System.in.read() >= 0) {
            // Wait for the benchmark to close the input.
        }
    }
}
