import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.net.URL;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

// The carried application of the real-VM scenarios: what it does is chosen by its first
// argument, and it prints what the scenario checks on standard output.
public class RealApp {
    /** Characters of no one code page: Japanese, a check mark, German letters, the euro sign. */
    static final String MIXED_TEXT = "\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb \u2713 Gr\u00f6\u00dfe \u20ac";

    private static final CountDownLatch secondCall = new CountDownLatch(1);
    private static volatile int calls;

    static class Nested {
        String hello() {
            return "nested " + getClass().getName();
        }
    }

    public static void main(String[] args) throws Exception {
        int call = ++calls;
        System.out.println("main " + call + " " + Arrays.toString(args));
        String what = args.length > 0 ? args[0] : "";
        if (what.equals("resources")) {
            for (String name : new String[] {"data/hello.txt", "data/gr\u00fc\u00dfe \u65e5\u672c.txt", "data/missing.txt"}) {
                URL url = RealApp.class.getResource("/" + name);
                System.out.println("resource " + url + " " + (url == null ? "-" : read(url)));
            }
            URL viaLoader = RealApp.class.getClassLoader().getResource("data/hello.txt");
            System.out.println("loader resource " + viaLoader);
        } else if (what.equals("nested")) {
            System.out.println(new Nested().hello());
        } else if (what.equals("properties")) {
            for (String key : new String[] {"java.application.name", "java.application.path", "java.application.version"})
                System.out.println(key + "=" + System.getProperty(key));
        } else if (what.equals("options")) {
            // What the VM options gave: the heap's bound and one property.
            System.out.println("maxMemory MiB " + (Runtime.getRuntime().maxMemory() + (1 << 20) - 1) / (1 << 20));
            System.out.println("quorvel.who=" + System.getProperty("quorvel.who"));
        } else if (what.equals("exit")) {
            System.out.flush();
            System.exit(Integer.parseInt(args[1]));
        } else if (what.equals("throw")) {
            throw new IllegalArgumentException(args.length > 1 ? MIXED_TEXT : "bad input " + args.length);
        } else if (what.equals("worker-dies")) {
            final String message = args.length > 1 ? MIXED_TEXT : "worker failed";
            Thread worker = new Thread(new Runnable() {
                public void run() {
                    System.out.println("worker running");
                    throw new IllegalStateException(message);
                }
            }, "worker");
            worker.start();
            Thread.sleep(30000);
            System.out.println("main woke up");
        } else if (what.equals("non-daemon")) {
            Thread worker = new Thread(new Runnable() {
                public void run() {
                    try {
                        Thread.sleep(1500);
                    } catch (InterruptedException e) {
                        return;
                    }
                    System.out.println("worker done");
                }
            }, "worker");
            worker.start();
            System.out.println("main done");
        } else if (what.equals("serve")) {
            // The first instance under SHARE: waits for the forwarded second call.
            boolean came = secondCall.await(60, TimeUnit.SECONDS);
            System.out.println("main 1 saw the second call: " + came);
        } else if (call > 1) {
            System.out.println("call " + call + " on thread " + Thread.currentThread().getName()
                + (Thread.currentThread().isDaemon() ? " daemon" : ""));
            secondCall.countDown();
        }
        System.out.flush();
    }

    private static String read(URL url) throws Exception {
        InputStream in = url.openStream();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[256];
        for (int n; (n = in.read(buffer)) > 0;) out.write(buffer, 0, n);
        in.close();
        return new String(out.toByteArray(), "UTF-8").trim();
    }
}
