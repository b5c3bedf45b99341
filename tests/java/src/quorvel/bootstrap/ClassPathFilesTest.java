package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.io.PrintStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.JarInputStream;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Resource URLs whose root reads as their JAR, and the class path of real files: the jars of the
 * payload written to the user's cache, checked at every start, and the application run from them.
 */
class ClassPathFilesTest {
    private static final int JAR_AS_FILE = 4;
    private static final int JAR_BY_MANIFEST = 8;

    @TempDir
    Path home;

    private String savedHome;
    private String savedClassPath;
    private String savedName;

    @BeforeEach
    void pointTheCacheHere() {
        assertNull(System.getenv("LOCALAPPDATA"),
                "the cache would go to LOCALAPPDATA (run_junit.sh runs the tests without it)");
        savedHome = System.getProperty("user.home");
        savedClassPath = System.getProperty("java.class.path");
        savedName = System.getProperty("java.application.name");
        System.setProperty("user.home", home.toString());
        System.setProperty("java.application.name", "Tool.exe");
    }

    @AfterEach
    void restore() {
        if (savedHome != null) {
            System.setProperty("user.home", savedHome);
            System.setProperty("java.class.path", savedClassPath);
        }
        if (savedName == null) {
            System.clearProperty("java.application.name");
        } else {
            System.setProperty("java.application.name", savedName);
        }
    }

    /**
     * The main JAR, a library under lib/ with a multi-release class (reached through a manifest's
     * Class-Path), and a class folder.
     */
    private static PayloadWriter application(boolean asFiles) throws Exception {
        PayloadWriter writer = new PayloadWriter();
        writer.mainClass = "app.Main";
        writer.jar("app.jar").manifest("Main-Class: app.Main", "Class-Path: lib/greeters.jar /build/machine/only/lib",
                        " rary.jar", "Implementation-Title: app")
                .fixture("app.Main").fixture("app.Helper")
                .add("dir/", new byte[0])
                .add("dir/inside.txt", "inside")
                .add("config.txt", "from app");
        writer.jar("lib/greeters.jar").manifest("Multi-Release: true")
                .fixture("svc.Greeter").fixture("svc.English")
                .add("which.txt", "base")
                .add("META-INF/versions/9/which.txt", "nine")
                .add("config.txt", "from lib")
                .multiRelease();
        writer.jar("classes").add("folder.txt", "from the folder").flags |= 2;
        for (PayloadWriter.Jar jar : writer.jars) {
            jar.flags |= asFiles ? JAR_AS_FILE : 0;
        }
        writer.jars.get(1).flags |= asFiles ? JAR_BY_MANIFEST : 0;
        return writer;
    }

    private static byte[] bytes(URL url) throws Exception {
        try (InputStream in = url.openStream()) {
            return in.readAllBytes();
        }
    }

    private static String text(URL url) throws Exception {
        return new String(bytes(url), StandardCharsets.UTF_8);
    }

    /** The root of the jar that a resource URL names: the text up to and including "!/". */
    private static URL root(URL resource) throws Exception {
        String text = resource.toString();
        return new URL(text.substring(0, text.indexOf("!/") + 2));
    }

    @Test
    void aJarsRootReadsAsThatJarWithItsEntriesInOrder() throws Throwable {
        ClassLoader loader = Booted.load(application(false));
        List<URL> configs = Collections.list(loader.getResources("config.txt"));
        assertEquals(List.of("quorvel://0/app.jar!/config.txt", "quorvel://1/greeters.jar!/config.txt"),
                configs.stream().map(URL::toString).collect(Collectors.toList()));
        assertEquals("quorvel://2/classes.jar!/folder.txt", loader.getResource("folder.txt").toString(),
                "a class folder's file name gets .jar");

        URL lib = root(configs.get(1));
        byte[] image = bytes(lib);
        assertEquals(image.length, lib.openConnection().getContentLengthLong(), "the length is known before reading");
        assertArrayEquals(image, bytes(lib), "the same bytes every time");
        List<String> names = new ArrayList<>();
        try (JarInputStream in = new JarInputStream(lib.openStream())) {
            assertEquals("true", in.getManifest().getMainAttributes().getValue("Multi-Release"));
            for (JarEntry e; (e = in.getNextJarEntry()) != null;) {
                names.add(e.getName());
                if (e.getName().equals("config.txt")) {
                    assertEquals("from lib", new String(in.readAllBytes(), StandardCharsets.UTF_8));
                }
            }
        }
        assertEquals(List.of("svc/Greeter.class", "svc/English.class", "which.txt",
                "META-INF/versions/9/which.txt", "config.txt"), names, "the manifest is read by JarInputStream");

        Path file = home.resolve("greeters.jar");
        Files.write(file, image);
        try (JarFile jar = new JarFile(file.toFile(), true, JarFile.OPEN_READ, Runtime.version())) {
            assertEquals("nine", new String(jar.getInputStream(jar.getJarEntry("which.txt")).readAllBytes(),
                    StandardCharsets.UTF_8), "a multi-release JAR to JarFile");
        }
        try (URLClassLoader plain = new URLClassLoader(new URL[] {file.toUri().toURL()}, null)) {
            assertEquals("svc.English", plain.loadClass("svc.English").getName());
        }
        try (JarInputStream in = new JarInputStream(root(configs.get(0)).openStream())) {
            java.util.jar.Attributes main = in.getManifest().getMainAttributes();
            assertEquals(List.of("app.Main", "app"), List.of(main.getValue("Main-Class"),
                    main.getValue("Implementation-Title")), "the manifest but its Class-Path, which the build followed");
            assertEquals(null, main.getValue("Class-Path"));
        }
        assertEquals("inside", text(new URL("quorvel://0/app.jar!/dir/inside.txt")));
        assertEquals("inside", text(new URL("quorvel://0/dir/inside.txt")), "the earlier form still reads");
        assertEquals("from app", text(new URL("quorvel:config.txt")), "and the oldest");
        PayloadWriter signed = new PayloadWriter();
        signed.jar("signed.jar").manifest("Class-Path: other.jar").add("META-INF/SIGNER.SF", "signature");
        URL signedRoot = new URL(Booted.load(signed).getResource("META-INF/SIGNER.SF").toString()
                .replace("META-INF/SIGNER.SF", ""));
        try (JarInputStream in = new JarInputStream(signedRoot.openStream())) {
            assertEquals("other.jar", in.getManifest().getMainAttributes().getValue("Class-Path"),
                    "a signed JAR's manifest is kept whole");
        }
        assertEquals(bytes(signedRoot).length, signedRoot.openConnection().getContentLengthLong());
    }

    /** The cache folder of the one content the tests write: LOCALAPPDATA stand-in/Quorvel/ClassPath/Tool/ID. */
    private Path contentFolder() throws Exception {
        Path base = home.resolve("AppData/Local/Quorvel/ClassPath/Tool");
        try (Stream<Path> all = Files.list(base)) {
            List<Path> folders = all.collect(Collectors.toList());
            assertEquals(1, folders.size(), "one folder per content: " + folders);
            return folders.get(0);
        }
    }

    @Test
    void theApplicationRunsFromCheckedFilesInTheUsersCache() throws Throwable {
        PayloadWriter writer = application(true);
        ByteBuffer payload = writer.direct();
        ClassLoader packLoader = Booted.newLoader();
        Class<?> main = Booted.initialize(packLoader, payload, null, null);

        ClassLoader loader = main.getClassLoader();
        assertInstanceOf(URLClassLoader.class, loader);
        assertNotSame(packLoader, loader);
        Path folder = contentFolder();
        List<String> files = List.of("app.jar", "lib/greeters.jar", "classes.jar");
        for (String name : files) {
            assertTrue(Files.isRegularFile(folder.resolve(name)), name);
        }
        String classPath = System.getProperty("java.class.path");
        assertTrue(classPath.endsWith(folder.resolve("app.jar") + File.pathSeparator + folder.resolve("classes.jar")),
                "the JARs named on the builder's command line, not those a manifest's Class-Path reached: "
                        + classPath);
        URL config = loader.getResource("config.txt");
        assertEquals("jar:" + folder.resolve("app.jar").toFile().toURI() + "!/config.txt", config.toString());
        assertEquals(List.of("from app", "from lib"), Collections.list(loader.getResources("config.txt")).stream()
                .map(url -> {
                    try {
                        return text(url);
                    } catch (Exception e) {
                        throw new IllegalStateException(e);
                    }
                }).collect(Collectors.toList()));
        assertSame(loader, loader.loadClass("svc.English").getClassLoader());
        assertEquals("nine", text(loader.getResource("which.txt")), "the multi-release JAR as a file");

        // A later start: a damaged file and a short one are written again, a sound one is left,
        // the folder of an older content and a stale temporary file go.
        byte[] sound = Files.readAllBytes(folder.resolve("lib/greeters.jar"));
        byte[] damaged = sound.clone();
        damaged[damaged.length / 2] ^= 1;
        Files.write(folder.resolve("lib/greeters.jar"), damaged);
        Files.write(folder.resolve("classes.jar"), new byte[] {'P', 'K'});
        FileTime old = FileTime.fromMillis(System.currentTimeMillis() - 3 * 3600_000L);
        Files.setLastModifiedTime(folder.resolve("app.jar"), old);
        Path older = folder.resolveSibling("10-0000000000000000");
        Files.createDirectories(older.resolve("lib"));
        Files.write(older.resolve("lib/greeters.jar"), sound);
        Path stale = folder.resolve("app.jar.123.tmp");
        Files.write(stale, new byte[10]);
        Files.setLastModifiedTime(stale, old);

        Class<?> again = Booted.initialize(Booted.newLoader(), payload, null, null);
        assertEquals("app.Main", again.getName());
        assertArrayEquals(sound, Files.readAllBytes(folder.resolve("lib/greeters.jar")));
        assertEquals("from the folder", text(again.getClassLoader().getResource("folder.txt")));
        assertEquals(old, Files.getLastModifiedTime(folder.resolve("app.jar")), "a sound file is not written again");
        assertFalse(Files.exists(older), "the older content's folder is removed");
        assertFalse(Files.exists(stale), "so is a temporary file an interrupted start left");
        assertEquals(folder, contentFolder());
    }

    @Test
    void aLargeJarIsCheckedInPiecesAndADifferenceAnywhereInItIsRewritten() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.mainClass = "app.Main";
        writer.jar("app.jar").flags |= JAR_AS_FILE;
        writer.jars.get(0).manifest("Main-Class: app.Main").fixture("app.Main").fixture("app.Helper");
        PayloadWriter.Jar big = writer.jar("big.jar");
        big.flags |= JAR_AS_FILE;
        java.util.Random random = new java.util.Random(19);
        List<Integer> sizes = List.of(3 << 20, 3 << 20, 3 << 20, 100);
        for (int i = 0; i < sizes.size(); i++) {
            byte[] data = new byte[sizes.get(i)];
            random.nextBytes(data);
            big.add("data/" + i + ".bin", data);
        }
        ByteBuffer payload = writer.direct();
        Booted.initialize(Booted.newLoader(), payload, null, null);
        Path file = contentFolder().resolve("big.jar");
        byte[] sound = Files.readAllBytes(file);
        long[] headers = new long[sizes.size()];
        for (int i = 1; i < sizes.size(); i++) {
            headers[i] = headers[i - 1] + 30 + ("data/" + (i - 1) + ".bin").length() + sizes.get(i - 1);
        }
        // Where a byte is flipped: in the third entry's data (a piece of its own), the last
        // entry's CRC in its local header, and the central directory's copy of that CRC.
        long directory = headers[3] + 30 + "data/3.bin".length() + 100;
        long[] places = {headers[2] + 30 + "data/2.bin".length() + (2 << 20), headers[3] + 14,
            directory + 3 * (46 + "data/0.bin".length()) + 16};
        for (long place : places) {
            byte[] damaged = sound.clone();
            damaged[(int) place] ^= 0x40;
            Files.write(file, damaged);
            Booted.initialize(Booted.newLoader(), payload, null, null);
            assertArrayEquals(sound, Files.readAllBytes(file), "the byte at " + place + " is found and rewritten");
        }
    }

    @Test
    void twoFirstStartsAtOnceBothRunFromWholeFiles() throws Throwable {
        ByteBuffer payload = application(true).direct();
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            List<Future<Class<?>>> starts = new ArrayList<>();
            for (int i = 0; i < 4; i++) {
                starts.add(pool.submit((Callable<Class<?>>) () -> {
                    try {
                        return Booted.initialize(Booted.newLoader(), payload.duplicate(), null, null);
                    } catch (Throwable failure) {
                        throw new Exception(failure);
                    }
                }));
            }
            for (Future<Class<?>> start : starts) {
                assertInstanceOf(URLClassLoader.class, start.get().getClassLoader());
            }
        } finally {
            pool.shutdown();
        }
        Path folder = contentFolder();
        byte[] image = bytes(root(Booted.load(application(false)).getResource("svc/English.class")));
        assertArrayEquals(image, Files.readAllBytes(folder.resolve("lib/greeters.jar")));
        try (Stream<Path> all = Files.walk(folder)) {
            assertEquals(List.of(), all.filter(p -> p.toString().endsWith(".tmp")).collect(Collectors.toList()),
                    "no temporary file is left");
        }
    }

    @Test
    void aCacheThatCannotBeWrittenLeavesThePayloadAndSaysWhy() throws Throwable {
        Path blocked = home.resolve("not-a-folder");
        Files.write(blocked, new byte[0]);
        System.setProperty("user.home", blocked.toString());
        PrintStream savedErr = System.err;
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        ClassLoader packLoader = Booted.newLoader();
        Class<?> main;
        System.setErr(new PrintStream(err, true, "UTF-8"));
        try {
            main = Booted.initialize(packLoader, application(true).direct(), null, null);
        } finally {
            System.setErr(savedErr);
        }
        assertSame(packLoader, main.getClassLoader(), "the application runs from the payload");
        String said = err.toString("UTF-8");
        assertTrue(said.contains("cannot be used as files") && said.contains(blocked.toString()), said);
        assertEquals(savedClassPath, System.getProperty("java.class.path"), "java.class.path is left as it was");
    }
}
