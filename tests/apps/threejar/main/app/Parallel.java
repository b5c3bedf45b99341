package app;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;

/**
 * Classes loaded for the first time from many threads at once: every thread must get the same
 * class for a name, none may fail or wait forever.
 */
public class Parallel {

    static class N0 {} static class N1 {} static class N2 {} static class N3 {}
    static class N4 {} static class N5 {} static class N6 {} static class N7 {}
    static class N8 {} static class N9 {} static class N10 {} static class N11 {}
    static class N12 {} static class N13 {} static class N14 {} static class N15 {}

    private static final int THREADS = 8;
    private static final int CLASSES = 16;

    /** Whether THREADS threads, released together, each loading all nested classes in an order
     * of its own, got one class per name and no error; a text naming the failure otherwise. */
    static String load(final ClassLoader loader) throws InterruptedException {
        final Class<?>[][] seen = new Class<?>[THREADS][CLASSES];
        final List<String> failures = new ArrayList<String>();
        final CountDownLatch start = new CountDownLatch(1);
        Thread[] threads = new Thread[THREADS];
        for (int t = 0; t < THREADS; t++) {
            final int thread = t;
            threads[t] = new Thread() {
                public void run() {
                    try {
                        start.await();
                        for (int k = 0; k < CLASSES; k++) {
                            int i = (k * (2 * thread + 1) + thread) % CLASSES;
                            seen[thread][i] = Class.forName("app.Parallel$N" + i, true, loader);
                        }
                    } catch (Throwable failure) {
                        synchronized (failures) {
                            failures.add(failure.getClass().getName());
                        }
                    }
                }
            };
            threads[t].start();
        }
        start.countDown();
        for (Thread thread : threads) {
            thread.join(30000);
            if (thread.isAlive()) {
                return "a thread is still loading after 30 s";
            }
        }
        if (!failures.isEmpty()) {
            return "failures " + failures;
        }
        for (int i = 0; i < CLASSES; i++) {
            for (int t = 1; t < THREADS; t++) {
                if (seen[t][i] != seen[0][i]) {
                    return "two classes for app.Parallel$N" + i;
                }
            }
        }
        return "true";
    }
}
