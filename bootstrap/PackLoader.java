import java.io.BufferedInputStream;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PushbackInputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.MalformedURLException;
import java.net.URL;
import java.util.HashMap;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarInputStream;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.zip.GZIPInputStream;

/**
 * The class loader of the carried application: holds its class files and (through the resource
 * URL scheme) its other files in memory, unpacked from the launcher's two payload archives.
 */
public class PackLoader extends ClassLoader {

    /** Size of the one copy buffer that serves every entry of both archives. */
    private static final int COPY_SIZE = 65536;

    /** Size of the input buffer of each gzip reader: fewer, larger inflater calls. */
    private static final int GZIP_INPUT_SIZE = 65536;

    /** Class name in dotted form to the bytes of its class file. */
    private final Map<String, byte[]> classes;

    /** The copy buffer of the current initialize call. */
    private byte[] copy;

    /** The growable buffer of the current initialize call and the count of bytes in it. */
    private byte[] grow;
    private int count;

    /** Makes a loader whose parent is the system class loader, with an empty class table. */
    public PackLoader() {
        super();
        classes = new HashMap<String, byte[]>();
    }

    /**
     * Fills the resource table from resourcesGz (a gzip stream of a JAR; optional), adds the
     * splash picture under the splash name when both are given, fills the class table from
     * classesPackGz, and returns the main class named by the classes' manifest, initialised,
     * with this loader made the thread's context loader first; null when no main class is
     * named. classesPackGz is a gzip stream of either a Pack200 archive (unpacked by the
     * runtime's own unpacker) or a JAR (read as it is). Throws NullPointerException for a
     * null classesPackGz, IOException for damaged archives or a Pack200 archive on a runtime
     * without an unpacker, and the class loading errors of the main class.
     */
    public Class<?> initialize(byte[] classesPackGz, byte[] resourcesGz, byte[] splashPath,
            byte[] splashImage) throws IOException, ClassNotFoundException {
        copy = new byte[COPY_SIZE];
        grow = new byte[COPY_SIZE];
        try {
            return load(classesPackGz, resourcesGz, splashPath, splashImage);
        } finally {
            copy = null;
            grow = null;
        }
    }

    /** The body of initialize, with the two buffers in place. */
    private Class<?> load(byte[] classesPackGz, byte[] resourcesGz, byte[] splashPath,
            byte[] splashImage) throws IOException, ClassNotFoundException {
        if (resourcesGz != null) {
            JarInputStream jar = new JarInputStream(gunzip(resourcesGz));
            JarEntry entry;
            while ((entry = jar.getNextJarEntry()) != null) {
                URLConnection.resources.put(entry.getName(), copyEntry(jar));
                jar.closeEntry();
            }
            jar.close();
        }
        if (splashPath != null && splashImage != null) {
            URLConnection.resources.put(new String(splashPath), splashImage);
        }
        JarInputStream jar = new JarInputStream(unpackClasses(classesPackGz));
        JarEntry entry;
        while ((entry = jar.getNextJarEntry()) != null) {
            String name = entry.getName();
            String key = name.substring(0, name.length() - 6).replace('/', '.');
            classes.put(key, copyEntry(jar));
            jar.closeEntry();
        }
        Manifest manifest = jar.getManifest();
        jar.close();
        if (manifest == null) {
            return null;
        }
        String mainClass = manifest.getMainAttributes().getValue("Main-Class");
        if (mainClass == null) {
            return null;
        }
        Thread.currentThread().setContextClassLoader(this);
        return Class.forName(mainClass, true, this);
    }

    /**
     * Returns a gzip reader over the array, buffered so that the ZIP reader's many small reads
     * of entry headers do not each call the inflater; throws IOException when it is not gzip.
     */
    private static InputStream gunzip(byte[] data) throws IOException {
        return new BufferedInputStream(
                new GZIPInputStream(new ByteArrayInputStream(data), GZIP_INPUT_SIZE), COPY_SIZE);
    }

    /**
     * Returns a stream of the JAR inside the classes archive: the gzip content itself when it
     * is a JAR (it begins "PK"), else the JAR that the runtime's Pack200 unpacker rebuilds in
     * memory from it. Throws IOException when the content is neither, when the runtime has no
     * Pack200 unpacker, or when unpacking fails.
     */
    private static InputStream unpackClasses(byte[] classesPackGz) throws IOException {
        PushbackInputStream content = new PushbackInputStream(gunzip(classesPackGz), 4);
        byte[] magic = new byte[4];
        int length = 0;
        while (length < 4) {
            int read = content.read(magic, length, 4 - length);
            if (read < 0) {
                break;
            }
            length += read;
        }
        content.unread(magic, 0, length);
        if (length >= 2 && magic[0] == 'P' && magic[1] == 'K') {
            return content;
        }
        if (length < 4 || (magic[0] & 0xFF) != 0xCA || (magic[1] & 0xFF) != 0xFE
                || (magic[2] & 0xFF) != 0xD0 || (magic[3] & 0xFF) != 0x0D) {
            content.close();
            throw new IOException("The classes archive holds neither a Pack200 archive nor a JAR.");
        }
        ByteArrayOutputStream sink = new ByteArrayOutputStream();
        JarOutputStream jar = new JarOutputStream(sink);
        unpack200(content, jar);
        content.close();
        jar.close();
        sink.close();
        return new ByteArrayInputStream(sink.toByteArray());
    }

    /**
     * Unpacks a Pack200 archive into the JAR writer through the runtime's own unpacker, found
     * at run time because runtimes 14 and later have none. Throws IOException saying so when
     * the unpacker is missing, and the unpacker's own exception when unpacking fails.
     */
    private static void unpack200(InputStream in, JarOutputStream jar) throws IOException {
        Object unpacker;
        Method unpack;
        try {
            Class<?> pack200 = Class.forName("java.util.jar.Pack200");
            Class<?> unpackerType = Class.forName("java.util.jar.Pack200$Unpacker");
            unpacker = pack200.getMethod("newUnpacker", new Class[0]).invoke(null, new Object[0]);
            unpack = unpackerType.getMethod("unpack",
                    new Class[] { InputStream.class, JarOutputStream.class });
        } catch (Exception missing) {
            IOException failure = new IOException("The classes archive is a Pack200 archive, and "
                    + "this Java runtime has no Pack200 unpacker (runtimes 14 and later have "
                    + "none): the application must be built with its classes as a JAR.");
            failure.initCause(missing);
            throw failure;
        }
        try {
            unpack.invoke(unpacker, new Object[] { in, jar });
        } catch (InvocationTargetException failed) {
            Throwable cause = failed.getTargetException();
            if (cause instanceof IOException) {
                throw (IOException) cause;
            }
            if (cause instanceof RuntimeException) {
                throw (RuntimeException) cause;
            }
            if (cause instanceof Error) {
                throw (Error) cause;
            }
            IOException failure = new IOException("The Pack200 unpacker failed: " + cause);
            failure.initCause(cause);
            throw failure;
        } catch (IllegalAccessException refused) {
            IOException failure = new IOException("The Pack200 unpacker cannot be used: " + refused);
            failure.initCause(refused);
            throw failure;
        }
    }

    /**
     * Reads the current entry to its end through the copy buffer into the growable buffer and
     * returns its bytes as a fresh array of their exact size.
     */
    private byte[] copyEntry(InputStream entry) throws IOException {
        count = 0;
        while (entry.available() > 0) {
            int read = entry.read(copy, 0, COPY_SIZE);
            if (read > 0) {
                if (count + read > grow.length) {
                    int size = grow.length * 2;
                    while (size < count + read) {
                        size *= 2;
                    }
                    byte[] larger = new byte[size];
                    System.arraycopy(grow, 0, larger, 0, count);
                    grow = larger;
                }
                System.arraycopy(copy, 0, grow, count, read);
                count += read;
            }
        }
        byte[] bytes = new byte[count];
        System.arraycopy(grow, 0, bytes, 0, count);
        return bytes;
    }

    /**
     * Defines the named class from the class table, defining its package first when no loader
     * knows it. Throws ClassNotFoundException with the name when the table has no such class.
     */
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        byte[] bytes = classes.get(name);
        if (bytes == null) {
            throw new ClassNotFoundException(name);
        }
        int dot = name.lastIndexOf('.');
        if (dot >= 0) {
            String packageName = name.substring(0, dot);
            if (getPackage(packageName) == null) {
                definePackage(packageName, null, null, null, null, null, null, null);
            }
        }
        return defineClass(name, bytes, 0, bytes.length);
    }

    /**
     * Returns a "quorvel:NAME" URL for a resource of the table (exact name), else what the base
     * class finds (parent first), or null.
     */
    public URL getResource(String name) {
        if (URLConnection.resources.containsKey(name)) {
            try {
                return new URL("quorvel", "", -1, name, new URLStreamHandler());
            } catch (MalformedURLException ignored) {
                // Fall through to the base class.
            }
        }
        return super.getResource(name);
    }
}
