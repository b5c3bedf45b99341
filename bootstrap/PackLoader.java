import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.ByteBuffer;
import java.security.CodeSource;
import java.security.ProtectionDomain;
import java.security.cert.Certificate;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.Attributes;
import java.util.jar.Manifest;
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
 * payload are read into an equivalent payload in memory by EarlierArchives.
 */
public class PackLoader extends ClassLoader {

    static {
        try {
            registerAsParallelCapable();
        } catch (Throwable before7) {
            // Runtimes before 7 load classes under the loader's own lock.
        }
    }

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
        return initialize(payload, classesPackGz, resourcesGz, splashPath, splashImage, null, 0);
    }

    /**
     * The same as the other initialize, for a payload that lies in the executable file too, at
     * payloadOffset of the file named executable (the launcher's own file and where its PAYLOAD
     * resource's bytes lie in it): the payload's blocks are then read from that file rather than
     * from the view, as Payload.open(buffer, file, offset) tells, which keeps the pages of the
     * image that scattered class loading would touch out of the process's memory. A null
     * executable, or one that cannot be opened or holds other bytes there, leaves the view alone
     * to be read.
     */
    public Class<?> initialize(ByteBuffer payload, ByteBuffer classesPackGz, ByteBuffer resourcesGz,
            ByteBuffer splashPath, ByteBuffer splashImage, String executable, long payloadOffset)
            throws IOException, ClassNotFoundException {
        Payload opened;
        if (payload != null) {
            opened = Payload.open(payload, executable, payloadOffset);
            if (splashPath != null && splashImage != null) {
                opened.addExtra(new String(bytesOf(splashPath)), splashImage);
            }
        } else {
            if (classesPackGz == null) {
                throw new NullPointerException("The executable carries neither an application payload "
                        + "nor a classes archive.");
            }
            String splashName = null;
            byte[] splash = null;
            if (splashPath != null && splashImage != null) {
                splashName = new String(bytesOf(splashPath));
                splash = bytesOf(splashImage);
            }
            opened = Payload.open(EarlierArchives.payload(classesPackGz, resourcesGz, splashName, splash));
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
        ClassLoader loader = this;
        if (payload != null && opened.classPathFiles()) {
            ClassLoader files = classPathFilesLoader(opened, payload);
            if (files != null) {
                loader = files;
            }
        }
        Thread.currentThread().setContextClassLoader(loader);
        return Class.forName(mainClass, true, loader);
    }

    /**
     * For an application built to run from real files: the loader over its JARs written to the
     * user's cache (ClassPathFiles), after the entries java.class.path held (the RELATIVE_CLASSPATH
     * ones and the executable's folder, which stand first, as they do before the payload through
     * the system loader), its parent the system loader's parent, with java.class.path naming the
     * same entries but those that a manifest's Class-Path reached, as a plain java -cp would.
     * Null when the files cannot be made: the reason is written to standard error (the log) and
     * the application runs from the payload.
     */
    private static ClassLoader classPathFilesLoader(Payload opened, ByteBuffer bytes) {
        try {
            File[] files = ClassPathFiles.prepare(opened, bytes);
            List<URL> urls = new ArrayList<URL>();
            StringBuffer classPath = new StringBuffer();
            String before = System.getProperty("java.class.path", "");
            String[] entries = before.split(java.util.regex.Pattern.quote(File.pathSeparator));
            for (int i = 0; i < entries.length; i++) {
                if (entries[i].length() > 0) {
                    urls.add(new File(entries[i]).toURI().toURL());
                    classPath.append(entries[i]).append(File.pathSeparator);
                }
            }
            URL[] own = ClassPathFiles.urls(files);
            for (int i = 0; i < own.length; i++) {
                urls.add(own[i]);
                if (!opened.byManifest(i)) {
                    classPath.append(files[i].getPath()).append(File.pathSeparator);
                }
            }
            System.setProperty("java.class.path", classPath.substring(0, Math.max(0, classPath.length() - 1)));
            return new URLClassLoader(urls.toArray(new URL[urls.size()]),
                    ClassLoader.getSystemClassLoader().getParent());
        } catch (Exception failure) {
            return filesRefused(failure);
        } catch (LinkageError failure) {
            return filesRefused(failure);
        }
    }

    /** Says on standard error (the log) why the class path files cannot be used; returns null. */
    private static ClassLoader filesRefused(Throwable failure) {
        String why = failure.getMessage() != null ? failure.getMessage() : failure.toString();
        System.err.println("Quorvel: the class path cannot be used as files in the user's cache (" + why
                + "); the application runs from the executable itself.");
        return null;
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
     * Throws ClassNotFoundException with the name when no jar has it, and one that says the
     * executable is damaged, naming the entry and its jar where they are known, when the payload
     * is damaged on the way (the IOException is the cause); SecurityException for a sealing
     * violation.
     */
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        Payload from = payload;
        if (from == null) {
            throw new ClassNotFoundException(name);
        }
        String reading = name.replace('.', '/').concat(".class");
        int jar = Payload.NONE;
        try {
            int entry = from.first(reading);
            if (entry == Payload.NONE || from.isDirectory(entry)) {
                throw new ClassNotFoundException(name);
            }
            jar = from.entryJar(entry);
            ByteBuffer bytes = from.bytes(entry);
            int dot = name.lastIndexOf('.');
            if (dot > 0) {
                reading = "META-INF/MANIFEST.MF";
                packageFor(name.substring(0, dot), jar);
            }
            return defineClass(name, bytes, domain);
        } catch (IOException damaged) {
            throw new ClassNotFoundException(name + ": this executable is damaged: " + reading
                    + (jar == Payload.NONE ? " cannot be found in its index" : " of " + jarName(from, jar)
                    + " cannot be read"), damaged);
        }
    }

    /** The jar's name as the payload records it, or "jar J" when that name cannot be read. */
    private static String jarName(Payload from, int jar) {
        try {
            return from.jarName(jar);
        } catch (IOException damaged) {
            return "jar " + jar;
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
}
