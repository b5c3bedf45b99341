import java.io.File;
import java.nio.ByteBuffer;
import java.util.Arrays;

/**
 * Runs a payload file on Linux as the launcher runs the PAYLOAD resource, through the same JNI
 * calls (payload_runner_native.c): the bootstrap classes defined in the boot loader, the file
 * mapped read-only and handed over as a direct buffer with the file itself (the payload at its
 * offset 0) to read its blocks from, java.application.path set, a new PackLoader initialised with
 * them, then the main class's main called natively. Arguments:
 * NATIVE_LIBRARY BOOTSTRAP_DIR PAYLOAD_FILE [ARGUMENT...]. Fails with an exception naming what
 * could not be defined or mapped.
 */
public final class PayloadRunner {
    /**
     * The classes the launcher defines before the application's loader, the loader last, as
     * slash names separated by commas in the system property quorvel.bench.classes (the
     * benchmark reads them from the table of launcher/format.h).
     */
    private static final String[] CLASSES = System.getProperty("quorvel.bench.classes", "").split(",");

    private static native ByteBuffer map(String path);

    private static native boolean define(String name, String file);

    private static native void callMain(Class<?> main, String[] arguments);

    public static void main(String[] arguments) throws Exception {
        System.load(arguments[0]);
        for (String name : CLASSES) {
            if (!define(name, new File(arguments[1], name + ".class").getPath())) {
                throw new IllegalStateException("cannot define " + name);
            }
        }
        File file = new File(arguments[2]).getAbsoluteFile();
        ByteBuffer payload = map(file.getPath());
        if (payload == null) {
            throw new IllegalStateException("cannot map " + file);
        }
        System.setProperty("java.application.path", file.getPath());
        Class<?> main = new PackLoader().initialize(payload, null, null, null, null, file.getPath(), 0);
        if (main == null) {
            throw new IllegalStateException("the payload names no main class");
        }
        callMain(main, Arrays.copyOfRange(arguments, 3, arguments.length));
    }
}
