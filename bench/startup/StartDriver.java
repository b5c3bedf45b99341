import java.io.File;
import java.io.RandomAccessFile;
import java.lang.reflect.Method;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;

/**
 * The launcher's hand-over to PackLoader, on Linux, for the start-up benchmark: the bootstrap
 * classes come from the boot class path (-Xbootclasspath/a, as the launcher defines them with no
 * loader), the resources of a wrapped executable from files (extracted with quorvel inspect).
 * A payload file is mapped and handed over as a direct buffer, as the launcher hands its resource
 * memory; the two archives of executables without a payload are read into arrays for PackLoader's
 * array initialize when it has no view initialize. Then main runs with the remaining arguments.
 *
 * Arguments: PAYLOAD CLASSES RESOURCES [MAIN ARGUMENTS...], "-" for a resource the executable
 * does not carry. Exits 2 with a message when PackLoader cannot be used.
 */
public final class StartDriver {
    private static final String VIEWS = "initialize";

    private StartDriver() {}

    private static ByteBuffer map(String path) throws Exception {
        if (path.equals("-")) return null;
        RandomAccessFile file = new RandomAccessFile(path, "r");
        try {
            return file.getChannel().map(FileChannel.MapMode.READ_ONLY, 0, file.length());
        } finally {
            file.close();
        }
    }

    private static byte[] read(String path) throws Exception {
        return path.equals("-") ? null : Files.readAllBytes(new File(path).toPath());
    }

    public static void main(String[] args) throws Throwable {
        if (args.length < 3) {
            System.err.println("usage: StartDriver PAYLOAD|- CLASSES|- RESOURCES|- [ARGUMENTS...]");
            System.exit(2);
        }
        Class<?> packLoader = Class.forName("PackLoader");
        Object loader = packLoader.getDeclaredConstructor().newInstance();
        Class<?> main = null;
        Method views = null;
        for (Method m : packLoader.getMethods())
            if (m.getName().equals(VIEWS) && m.getParameterTypes().length == 5
                    && m.getParameterTypes()[0] == ByteBuffer.class)
                views = m;
        if (views != null) {
            main = (Class<?>) views.invoke(loader, map(args[0]), map(args[1]), map(args[2]), null, null);
        } else {
            Method arrays = packLoader.getMethod(VIEWS, byte[].class, byte[].class, byte[].class, byte[].class);
            main = (Class<?>) arrays.invoke(loader, read(args[1]), read(args[2]), null, null);
        }
        if (main == null) {
            System.err.println("StartDriver: PackLoader gave no main class");
            System.exit(2);
        }
        String[] rest = new String[args.length - 3];
        System.arraycopy(args, 3, rest, 0, rest.length);
        main.getMethod("main", String[].class).invoke(null, (Object) rest);
    }
}
