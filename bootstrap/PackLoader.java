import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.PushbackInputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.security.CodeSource;
import java.security.ProtectionDomain;
import java.security.cert.Certificate;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Enumeration;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarInputStream;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.zip.GZIPInputStream;
import quorvel.protocol.quorvel.EntryStream;
import quorvel.protocol.quorvel.Handler;
import quorvel.protocol.quorvel.Payload;

/**
 * The class loader of the carried application. It reads the application payload in place (a
 * class path of jars, each entry found through the payload's hash table and inflated only when
 * it is read) and keeps Java's contract: the parent first, then the first jar that has a class
 * or a resource; every jar's copy of a resource for getResources; "quorvel://J/NAME" URLs;
 * packages from each jar's manifest; one code source, the executable's file: URL; multi-release
 * jars; parallel class loading. Executables that carry the two older archives instead of a
 * payload are read into an equivalent payload in memory.
 */
public class PackLoader extends ClassLoader {

    static {
        try {
            registerAsParallelCapable();
        } catch (Throwable before7) {
            // Runtimes before 7 load classes under the loader's own lock.
        }
    }

    /** Size of the input buffer of each gzip reader of the older archives. */
    private static final int GZIP_INPUT_SIZE = 65536;

    /** Block size of the payload made in memory from the older archives (all blocks stored). */
    private static final int LEGACY_BLOCK_SIZE = 1 << 18;

    private static final String MANIFEST = "META-INF/MANIFEST.MF";

    private Payload payload;
    private Handler handler;
    private ProtectionDomain domain;

    /** Each jar's parsed manifest, NO_MANIFEST when it has none, null before it is read. */
    private Object[] manifests;
    private static final Object NO_MANIFEST = new Object();

    /** Makes a loader whose parent is the system class loader; it knows no class before initialize. */
    public PackLoader() {
        super();
    }

    /**
     * Reads the application from payload (the PAYLOAD resource) in place, or, when payload is
     * null, from the two older archives (classesPackGz: a gzip stream of a JAR or of a Pack200
     * archive, required then; resourcesGz: a gzip stream of a JAR, optional), which are unpacked
     * into memory. When both splashPath and splashImage are given, the picture is a resource
     * under that name (default charset), found before any jar's entry of that name. Makes the
     * payload the one that "quorvel:" URLs built from text open, then returns the main class
     * that the payload (or the classes archive's manifest) names, initialised, with this loader
     * made the thread's context loader first; null when none is named. The buffers are only
     * read, never written, and must stay valid for the life of the process. Throws
     * NullPointerException when both payload and classesPackGz are null, IOException naming
     * the fault for a damaged payload or archive or a Pack200 archive on a runtime without an
     * unpacker, and the class loading errors of the main class.
     */
    public Class<?> initialize(ByteBuffer payload, ByteBuffer classesPackGz, ByteBuffer resourcesGz,
            ByteBuffer splashPath, ByteBuffer splashImage) throws IOException, ClassNotFoundException {
        Payload opened;
        if (payload != null) {
            opened = Payload.open(payload);
            if (splashPath != null && splashImage != null) {
                opened.addExtra(new String(bytesOf(splashPath)), splashImage);
            }
        } else {
            if (classesPackGz == null) {
                throw new NullPointerException("The executable carries neither an application payload "
                        + "nor a classes archive.");
            }
            opened = Payload.open(legacyPayload(classesPackGz, resourcesGz, splashPath, splashImage));
        }
        this.payload = opened;
        manifests = new Object[opened.jarCount() + 1];
        handler = new Handler(opened);
        domain = new ProtectionDomain(new CodeSource(applicationLocation(), (Certificate[]) null), null,
                this, null);
        Handler.install(opened);
        String mainClass = opened.mainClass();
        if (mainClass == null) {
            return null;
        }
        Thread.currentThread().setContextClassLoader(this);
        return Class.forName(mainClass, true, this);
    }

    /**
     * The older entry point: the same as the other initialize without a payload, over the
     * arrays themselves.
     */
    public Class<?> initialize(byte[] classesPackGz, byte[] resourcesGz, byte[] splashPath,
            byte[] splashImage) throws IOException, ClassNotFoundException {
        return initialize(null, wrap(classesPackGz), wrap(resourcesGz), wrap(splashPath), wrap(splashImage));
    }

    private static ByteBuffer wrap(byte[] bytes) {
        return bytes == null ? null : ByteBuffer.wrap(bytes);
    }

    /**
     * The file: URL of the executable, or null without one: the launcher names its folder in
     * java.application.path and its file name in java.application.name; a runner that gives only
     * the path names the file itself there.
     */
    private static URL applicationLocation() {
        String path = System.getProperty("java.application.path");
        if (path == null || path.length() == 0) {
            return null;
        }
        String name = System.getProperty("java.application.name");
        File location = name == null || name.length() == 0 ? new File(path) : new File(path, name);
        try {
            return location.toURI().toURL();
        } catch (MalformedURLException unusable) {
            return null;
        }
    }

    /**
     * Defines the named class from the first jar that has its class file (the versioned one of
     * a multi-release jar where the runtime takes it), defining its package from that jar's
     * manifest first. The class's bytes are read from the payload for the definition only.
     * Throws ClassNotFoundException with the name when no jar has it or the payload is damaged
     * (the IOException is the cause), and SecurityException for a sealing violation.
     */
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        Payload from = payload;
        if (from == null) {
            throw new ClassNotFoundException(name);
        }
        try {
            int entry = from.first(name.replace('.', '/').concat(".class"));
            if (entry == Payload.NONE || from.isDirectory(entry)) {
                throw new ClassNotFoundException(name);
            }
            int jar = from.entryJar(entry);
            ByteBuffer bytes = from.bytes(entry);
            int dot = name.lastIndexOf('.');
            if (dot > 0) {
                packageFor(name.substring(0, dot), jar);
            }
            return defineClass(name, bytes, domain);
        } catch (IOException damaged) {
            throw new ClassNotFoundException(name, damaged);
        }
    }

    /**
     * Defines the package from the jar's manifest (its section for the package, then its main
     * attributes) unless this loader has defined it already; checks the sealing either way.
     * Throws SecurityException for a sealing violation, IOException for a damaged manifest.
     */
    private void packageFor(String name, int jar) throws IOException {
        Manifest manifest = manifest(jar);
        URL jarUrl = handler.url(jar, "");
        Package known = definedPackage(name);
        if (known == null) {
            try {
                if (manifest == null) {
                    definePackage(name, null, null, null, null, null, null, null);
                } else {
                    String path = name.replace('.', '/').concat("/");
                    Attributes section = manifest.getAttributes(path);
                    Attributes main = manifest.getMainAttributes();
                    definePackage(name,
                            attribute(Attributes.Name.SPECIFICATION_TITLE, section, main),
                            attribute(Attributes.Name.SPECIFICATION_VERSION, section, main),
                            attribute(Attributes.Name.SPECIFICATION_VENDOR, section, main),
                            attribute(Attributes.Name.IMPLEMENTATION_TITLE, section, main),
                            attribute(Attributes.Name.IMPLEMENTATION_VERSION, section, main),
                            attribute(Attributes.Name.IMPLEMENTATION_VENDOR, section, main),
                            "true".equalsIgnoreCase(attribute(Attributes.Name.SEALED, section, main))
                                    ? jarUrl : null);
                }
                return;
            } catch (IllegalArgumentException definedMeanwhile) {
                known = definedPackage(name);
                if (known == null) {
                    throw definedMeanwhile;
                }
            }
        }
        if (known.isSealed()) {
            if (!known.isSealed(jarUrl)) {
                throw new SecurityException("sealing violation: package " + name + " is sealed");
            }
        } else if (manifest != null && "true".equalsIgnoreCase(attribute(Attributes.Name.SEALED,
                manifest.getAttributes(name.replace('.', '/').concat("/")), manifest.getMainAttributes()))) {
            throw new SecurityException("sealing violation: can't seal package " + name + ": already loaded");
        }
    }

    /** The package of that name that this loader defined (on runtime 8 also one of its parents). */
    @SuppressWarnings("deprecation")
    private Package definedPackage(String name) {
        return Payload.RUNTIME_FEATURE >= 9 ? getDefinedPackage(name) : getPackage(name);
    }

    private static String attribute(Attributes.Name name, Attributes section, Attributes main) {
        String value = section == null ? null : section.getValue(name);
        return value != null ? value : main.getValue(name);
    }

    /** The jar's manifest, parsed once and kept; null when it has none. */
    private Manifest manifest(int jar) throws IOException {
        synchronized (manifests) {
            Object known = manifests[jar];
            if (known == null) {
                int entry = payload.manifest(jar);
                if (entry == Payload.NONE) {
                    known = NO_MANIFEST;
                } else {
                    InputStream in = new EntryStream(payload.bytes(entry));
                    known = new Manifest(in);
                    in.close();
                }
                manifests[jar] = known;
            }
            return known == NO_MANIFEST ? null : (Manifest) known;
        }
    }

    /**
     * The "quorvel://J/NAME" URL of the first jar that has the resource (class files and
     * directory entries included), or null when none has it or the payload is damaged.
     */
    protected URL findResource(String name) {
        Payload from = payload;
        if (from == null) {
            return null;
        }
        try {
            int entry = from.first(name);
            return entry == Payload.NONE ? null : handler.url(from.entryJar(entry), name);
        } catch (IOException damaged) {
            return null;
        }
    }

    /**
     * One "quorvel://J/NAME" URL for every jar that has the resource, in class path order.
     * Throws IOException when the payload's index is damaged.
     */
    protected Enumeration<URL> findResources(String name) throws IOException {
        Payload from = payload;
        List<URL> urls = new ArrayList<URL>();
        if (from != null) {
            int[] entries = from.lookup(name);
            for (int i = 0; i < entries.length; i++) {
                urls.add(handler.url(from.entryJar(entries[i]), name));
            }
        }
        return Collections.enumeration(urls);
    }

    /** The bytes of a buffer from its position to its limit, as a new array. */
    private static byte[] bytesOf(ByteBuffer buffer) {
        byte[] bytes = new byte[buffer.remaining()];
        buffer.duplicate().get(bytes);
        return bytes;
    }

    /** A stream of a buffer's bytes, over its array where it has one. */
    private static InputStream streamOf(ByteBuffer buffer) {
        if (buffer.hasArray()) {
            return new ByteArrayInputStream(buffer.array(), buffer.arrayOffset() + buffer.position(),
                    buffer.remaining());
        }
        return new EntryStream(buffer);
    }

    // ---------------------------------------------------------------------------------------
    // The older archives, read into a payload in memory.

    /**
     * Unpacks the two older archives into a payload of stored blocks: jar 0 the classes
     * archive (its leading manifest kept as its manifest entry, and naming the main class),
     * jar 1 the resources archive with the splash picture; within a jar a later entry of a
     * name replaces an earlier one. Throws IOException for a damaged archive, a Pack200
     * archive on a runtime without an unpacker, or more than 2 GiB of content.
     */
    private static ByteBuffer legacyPayload(ByteBuffer classesPackGz, ByteBuffer resourcesGz,
            ByteBuffer splashPath, ByteBuffer splashImage) throws IOException {
        Map<String, byte[]> resources = new LinkedHashMap<String, byte[]>();
        if (resourcesGz != null) {
            JarInputStream jar = new JarInputStream(gunzip(resourcesGz));
            readEntries(jar, resources);
            jar.close();
        }
        if (splashPath != null && splashImage != null) {
            resources.put(new String(bytesOf(splashPath)), bytesOf(splashImage));
        }
        Map<String, byte[]> classes = new LinkedHashMap<String, byte[]>();
        JarInputStream jar = new JarInputStream(unpackClasses(classesPackGz));
        Manifest manifest = jar.getManifest();
        String mainClass = null;
        if (manifest != null) {
            ByteArrayOutputStream text = new ByteArrayOutputStream();
            manifest.write(text);
            classes.put(MANIFEST, text.toByteArray());
            mainClass = manifest.getMainAttributes().getValue(Attributes.Name.MAIN_CLASS);
        }
        readEntries(jar, classes);
        jar.close();
        List<Map<String, byte[]>> jars = new ArrayList<Map<String, byte[]>>();
        jars.add(classes);
        jars.add(resources);
        return writePayload(new String[] {"classes", "resources"}, jars, manifest != null, mainClass);
    }

    /** Reads every entry of the JAR into the map, a later entry of a name replacing the earlier. */
    private static void readEntries(JarInputStream jar, Map<String, byte[]> into) throws IOException {
        byte[] buffer = new byte[65536];
        JarEntry entry;
        while ((entry = jar.getNextJarEntry()) != null) {
            ByteArrayOutputStream content = new ByteArrayOutputStream();
            int read;
            while ((read = jar.read(buffer, 0, buffer.length)) > 0) {
                content.write(buffer, 0, read);
            }
            into.remove(entry.getName());
            into.put(entry.getName(), content.toByteArray());
            jar.closeEntry();
        }
    }

    /**
     * Lays the jars out as a payload of stored blocks in a heap buffer, in the layout of version 2
     * (no dictionary, which stored blocks do not need): header, block table,
     * index stream (jar table, entry table, hash table, name pool, deflated), data. Jar 0's manifest entry is named as
     * its manifest when firstHasManifest. Throws IOException past 2 GiB of content.
     */
    private static ByteBuffer writePayload(String[] jarNames, List<Map<String, byte[]>> jars,
            boolean firstHasManifest, String mainClass) throws IOException {
        ByteArrayOutputStream pool = new ByteArrayOutputStream();
        int entryCount = 0;
        long dataSize = 0;
        for (int j = 0; j < jars.size(); j++) {
            entryCount += jars.get(j).size();
            for (Iterator<byte[]> it = jars.get(j).values().iterator(); it.hasNext();) {
                dataSize += it.next().length;
            }
        }
        if (dataSize > Integer.MAX_VALUE) {
            throw new IOException("The application's archives hold more than 2 GiB.");
        }
        int blockCount = (int) ((dataSize + LEGACY_BLOCK_SIZE - 1) / LEGACY_BLOCK_SIZE);
        int slots = 2;
        while (slots < 2 * entryCount) {
            slots *= 2;
        }
        int blockTable = Payload.HEADER_SIZE_2;
        int jarTable = 0;
        int entryTable = jarTable + jars.size() * 8 * 4;
        int hashTable = entryTable + entryCount * 7 * 4;
        int[] entryWords = new int[entryCount * 7];
        int[] jarWords = new int[jars.size() * 8];
        int[] hash = new int[slots];
        java.util.Arrays.fill(hash, Payload.NONE);
        Map<String, Integer> lastOfName = new java.util.HashMap<String, Integer>();
        int entry = 0;
        int dataOffset = 0;
        List<byte[]> contents = new ArrayList<byte[]>();
        for (int j = 0; j < jars.size(); j++) {
            byte[] jarName = jarNames[j].getBytes("UTF-8");
            jarWords[j * 8] = pool.size();
            jarWords[j * 8 + 1] = jarName.length;
            pool.write(jarName);
            jarWords[j * 8 + 3] = Payload.NONE;
            jarWords[j * 8 + 4] = entry;
            jarWords[j * 8 + 5] = jars.get(j).size();
            for (Iterator<Map.Entry<String, byte[]>> it = jars.get(j).entrySet().iterator(); it.hasNext();) {
                Map.Entry<String, byte[]> item = it.next();
                String name = item.getKey();
                byte[] utf8 = name.getBytes("UTF-8");
                int at = entry * 7;
                entryWords[at] = pool.size();
                entryWords[at + 1] = utf8.length;
                pool.write(utf8);
                entryWords[at + 2] = j;
                entryWords[at + 3] = name.endsWith("/") ? 1 : 0;
                entryWords[at + 4] = dataOffset;
                entryWords[at + 5] = item.getValue().length;
                entryWords[at + 6] = Payload.NONE;
                dataOffset += item.getValue().length;
                contents.add(item.getValue());
                if (j == 0 && firstHasManifest && name.equals(MANIFEST)) {
                    jarWords[3] = entry;
                }
                Integer earlier = lastOfName.put(name, Integer.valueOf(entry));
                if (earlier != null) {
                    entryWords[earlier.intValue() * 7 + 6] = entry;
                } else {
                    int slot = fnv(utf8) & (slots - 1);
                    while (hash[slot] != Payload.NONE) {
                        slot = (slot + 1) & (slots - 1);
                    }
                    hash[slot] = entry;
                }
                entry++;
            }
        }
        int mainOffset = 0;
        int mainLength = 0;
        if (mainClass != null) {
            byte[] utf8 = mainClass.getBytes("UTF-8");
            mainOffset = pool.size();
            mainLength = utf8.length;
            pool.write(utf8);
        }
        int poolOffset = hashTable + slots * 4;
        ByteBuffer index = ByteBuffer.allocate(poolOffset + pool.size()).order(ByteOrder.LITTLE_ENDIAN);
        putWords(index, jarTable, jarWords);
        putWords(index, entryTable, entryWords);
        putWords(index, hashTable, hash);
        byte[] poolBytes = pool.toByteArray();
        System.arraycopy(poolBytes, 0, index.array(), poolOffset, poolBytes.length);
        byte[] stream = deflate(index.array());
        int streamAt = blockTable + (blockCount + 1) * 4;
        int dataStart = streamAt + stream.length;
        if ((long) dataStart + dataSize > Integer.MAX_VALUE) {
            throw new IOException("The application's archives hold more than 2 GiB.");
        }
        ByteBuffer out = ByteBuffer.allocate(dataStart + (int) dataSize).order(ByteOrder.LITTLE_ENDIAN);
        int[] header = {Payload.MAGIC, Payload.VERSION_2, Payload.HEADER_SIZE_2, LEGACY_BLOCK_SIZE, (int) dataSize,
            blockCount, blockTable, jars.size(), jarTable, entryCount, entryTable, slots, hashTable,
            poolOffset, pool.size(), mainOffset, mainLength, streamAt, stream.length, index.capacity()};
        putWords(out, 0, header);
        for (int b = 0; b <= blockCount; b++) {
            out.putInt(blockTable + b * 4, dataStart + (int) Math.min((long) b * LEGACY_BLOCK_SIZE, dataSize));
        }
        System.arraycopy(stream, 0, out.array(), streamAt, stream.length);
        int at = dataStart;
        for (int i = 0; i < contents.size(); i++) {
            byte[] content = contents.get(i);
            System.arraycopy(content, 0, out.array(), at, content.length);
            at += content.length;
        }
        return out;
    }

    /** The bytes as one raw deflate stream (the payload's index stream). */
    private static byte[] deflate(byte[] bytes) {
        java.util.zip.Deflater deflater = new java.util.zip.Deflater(java.util.zip.Deflater.BEST_SPEED, true);
        deflater.setInput(bytes);
        deflater.finish();
        ByteArrayOutputStream out = new ByteArrayOutputStream(bytes.length / 4 + 64);
        byte[] buffer = new byte[65536];
        while (!deflater.finished()) {
            out.write(buffer, 0, deflater.deflate(buffer));
        }
        deflater.end();
        return out.toByteArray();
    }

    private static void putWords(ByteBuffer out, int offset, int[] words) {
        for (int i = 0; i < words.length; i++) {
            out.putInt(offset + i * 4, words[i]);
        }
    }

    private static int fnv(byte[] bytes) {
        int hash = (int) 2166136261L;
        for (int i = 0; i < bytes.length; i++) {
            hash = (hash ^ (bytes[i] & 0xFF)) * 16777619;
        }
        return hash;
    }

    /** A buffered gzip reader over the buffer; IOException when it is not gzip. */
    private static InputStream gunzip(ByteBuffer data) throws IOException {
        return new java.io.BufferedInputStream(new GZIPInputStream(streamOf(data), GZIP_INPUT_SIZE),
                GZIP_INPUT_SIZE);
    }

    /**
     * Returns a stream of the JAR inside the classes archive: the gzip content itself when it
     * is a JAR (it begins "PK"), else the JAR that the runtime's Pack200 unpacker rebuilds in
     * memory from it. Throws IOException when the content is neither, when the runtime has no
     * Pack200 unpacker, or when unpacking fails.
     */
    private static InputStream unpackClasses(ByteBuffer classesPackGz) throws IOException {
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
}
