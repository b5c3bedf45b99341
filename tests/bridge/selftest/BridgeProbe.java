// The Java side of the bridge's self-test: methods of every argument kind, an exception, a
// registered native called from the calling thread and from Java threads, and System.exit.
public class BridgeProbe {
    public int count;
    public static String label = "probe";

    public BridgeProbe(int start) {
        count = start;
    }

    public int add(int more) {
        count += more;
        return count;
    }

    public static String mix(int i, long j, double d, String s, boolean z, char c, float f) {
        return i + ":" + j + ":" + d + ":" + s + ":" + z + ":" + c + ":" + f;
    }

    public static String echo(String s) {
        return s;
    }

    public static int lengths(String[] all) {
        int n = 0;
        for (String s : all) n += s == null ? 100 : s.length();
        return n;
    }

    // The sum of a buffer's bytes from its position to its limit, read through the buffer alone.
    public static int sumBuffer(java.nio.ByteBuffer buffer) {
        int total = 0;
        while (buffer.hasRemaining()) total += buffer.get();
        return total;
    }

    public static int sum(byte[] bytes) {
        int n = 0;
        for (byte b : bytes) n += b;
        return n;
    }

    public static void fail() {
        throw new IllegalStateException("probe failure");
    }

    public static native int twice(String text, int value, long wide);

    // Calls the native on this thread, nested in the Windows call that got here.
    public static int twiceHere(String text) {
        return twice(text, 21, 1L << 33);
    }

    // Calls the native from `threads` new Java threads, `rounds` times each; returns the sum.
    public static long twiceOnThreads(int threads, final int rounds) throws InterruptedException {
        final long[] sums = new long[threads];
        Thread[] all = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int slot = t;
            all[t] = new Thread() {
                public void run() {
                    for (int r = 0; r < rounds; r++) sums[slot] += twice("thread" + slot, slot, 0L);
                }
            };
            all[t].start();
        }
        long total = 0;
        for (int t = 0; t < threads; t++) {
            all[t].join();
            total += sums[t];
        }
        return total;
    }

    public static native void endProcess(int status);

    // A Java thread whose native ends the Windows process while main waits.
    public static void endFromThread(final int status) throws InterruptedException {
        Thread t = new Thread() {
            public void run() {
                endProcess(status);
            }
        };
        t.start();
        t.join();
    }

    public static void exit(int status) {
        System.out.println("exiting with " + status);
        System.exit(status);
    }
}
