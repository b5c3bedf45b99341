package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class PackLoaderTest {
    private Bootstrap bootstrap;
    private Object loader;
    private ClassLoader savedContext;

    @BeforeEach
    void setUp() throws Exception {
        bootstrap = new Bootstrap();
        loader = bootstrap.newInstance("PackLoader");
        savedContext = Thread.currentThread().getContextClassLoader();
    }

    @AfterEach
    void restoreContext() {
        Thread.currentThread().setContextClassLoader(savedContext);
    }

    private Object initialize(byte[] classes, byte[] resources, byte[] splashPath, byte[] splashImage)
            throws Throwable {
        return Bootstrap.call(loader, "initialize", classes, resources, splashPath, splashImage);
    }

    private static byte[] application() throws IOException {
        return new Archives().manifest("app.Main").fixture("app.Main").fixture("app.Helper").gzip();
    }

    /** The bytes of the loader's own resource of that name (the parent not asked), or null. */
    private byte[] resource(String name) throws Throwable {
        URL url = (URL) Bootstrap.call(loader, "findResource", name);
        if (url == null) {
            return null;
        }
        try (InputStream in = url.openStream()) {
            return in.readAllBytes();
        }
    }

    /** How many of the loader's jars have a resource of that name. */
    private int copies(String name) throws Throwable {
        return java.util.Collections.list((java.util.Enumeration<?>) Bootstrap.call(loader, "findResources", name))
                .size();
    }

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    @Test
    void fillsBothTablesAndLoadsTheMainClassWithTheContextLoaderSetFirst() throws Throwable {
        byte[] resources = new Archives()
                .add("images/a.png", "first a")
                .add("readme.txt", "read me")
                .add("bilder/\u00e4rger.png", "umlaut")
                .add("images/a.png", "second a")
                .add("empty/", new byte[0])
                .gzip();

        Class<?> main = (Class<?>) initialize(application(), resources, null, null);

        assertEquals("app.Main", main.getName());
        assertSame(loader, main.getClassLoader());
        assertSame(loader, main.getField("contextAtInit").get(null), "context loader before <clinit>");
        assertSame(loader, main.getField("helperLoader").get(null), "packed classes reach each other");
        assertSame(loader, Thread.currentThread().getContextClassLoader());
        assertEquals("app", main.getPackage().getName());

        assertEquals("quorvel://0/classes.jar!/app/Main.class", Bootstrap.call(loader, "findResource", "app/Main.class")
                .toString(), "class files stay readable after their classes are defined");
        assertNotNull(resource("app/Helper.class"));

        assertArrayEquals(bytes("second a"), resource("images/a.png"), "a later duplicate wins");
        assertEquals(1, copies("images/a.png"), "and replaces the earlier within its archive");
        assertArrayEquals(bytes("read me"), resource("readme.txt"));
        assertArrayEquals(bytes("umlaut"), resource("bilder/\u00e4rger.png"), "UTF-8 names");
        assertArrayEquals(new byte[0], resource("empty/"), "a directory entry is an empty resource");
    }

    @Test
    void largeEntriesAreCopiedWhole() throws Throwable {
        byte[] big = new byte[200_000];
        new java.util.Random(7).nextBytes(big);
        initialize(application(), new Archives().add("big.bin", big).add("small", "s").gzip(), null, null);
        assertArrayEquals(big, resource("big.bin"));
        assertArrayEquals(bytes("s"), resource("small"));
    }

    static Stream<Arguments> splashCases() {
        byte[] picture = bytes("PNG picture");
        return Stream.of(
                Arguments.of("both present", bytes("splash.png"), picture, "splash.png", true),
                Arguments.of("name equal to an entry: the picture wins", bytes("images/a.png"), picture,
                        "images/a.png", true),
                Arguments.of("name only", bytes("splash.png"), null, "splash.png", false),
                Arguments.of("picture only", null, picture, "splash.png", false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("splashCases")
    void splashPictureBecomesAResourceOnlyWithBothParts(String label, byte[] path, byte[] image,
            String name, boolean added) throws Throwable {
        byte[] resources = new Archives().add("images/a.png", "archive a").gzip();
        initialize(application(), resources, path, image);

        if (added) {
            assertArrayEquals(image, resource(name));
            assertEquals(1, copies(name), "one resource of that name");
        } else {
            assertNull(resource("splash.png"));
            assertArrayEquals(bytes("archive a"), resource("images/a.png"));
        }
    }

    @Test
    void splashNameIsTakenWholeWithNothingStripped() throws Throwable {
        byte[] picture = bytes("P");
        initialize(application(), null, bytes("splash.png\0"), picture);
        assertArrayEquals(picture, resource("splash.png\0"));
        assertNull(resource("splash.png"));
    }

    static Stream<Arguments> manifestCases() throws IOException {
        return Stream.of(
                Arguments.of("manifest first", new Archives().manifest("app.Main")
                        .fixture("app.Main").fixture("app.Helper"), "app.Main", null),
                Arguments.of("after a META-INF/ entry", new Archives().add("META-INF/", new byte[0])
                        .manifest("app.Main").fixture("app.Main").fixture("app.Helper"), "app.Main", null),
                Arguments.of("not first", new Archives().fixture("app.Main").manifest("app.Main")
                        .fixture("app.Helper"), null, "META-INF/MANIFEST.MF"),
                Arguments.of("no Main-Class", new Archives().manifest(null).fixture("app.Main"), null, null),
                Arguments.of("no manifest", new Archives().fixture("app.Main"), null, null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("manifestCases")
    void mainClassComesOnlyFromALeadingManifest(String label, Archives classes, String main,
            String extraKey) throws Throwable {
        ClassLoader before = new ClassLoader() { };
        Thread.currentThread().setContextClassLoader(before);

        Object result = initialize(classes.gzip(), null, null, null);

        if (main == null) {
            assertNull(result);
            assertSame(before, Thread.currentThread().getContextClassLoader(), "left as it was");
        } else {
            assertEquals(main, ((Class<?>) result).getName());
            assertNotNull(resource("META-INF/MANIFEST.MF"), "the leading manifest is a resource");
        }
        if (extraKey != null) {
            assertNotNull(resource(extraKey), "a late manifest is an ordinary entry");
        }
    }

    @Test
    void withoutResourcesArchiveTheClassesStillLoad() throws Throwable {
        assertNotNull(initialize(application(), null, bytes("s.png"), null));
        assertNull(resource("s.png"));
        assertEquals(1, copies("app/Main.class"), "only the classes archive");
    }

    @Test
    void missingClassesArchiveFailsWithANullPointerException() throws Throwable {
        byte[] resources = new Archives().add("r.txt", "r").gzip();
        assertThrows(NullPointerException.class, () -> initialize(null, resources, null, null));
        assertNull(resource("r.txt"), "a failed initialize leaves the loader empty");
    }

    @Test
    void pack200ArchiveOnARuntimeWithoutUnpackerFailsWithAPlainMessage() throws Throwable {
        byte[] pack = Archives.gzip(new byte[] {(byte) 0xCA, (byte) 0xFE, (byte) 0xD0, 0x0D, 7, 7, 7});
        IOException failure = assertThrows(IOException.class, () -> initialize(pack, null, null, null));
        assertTrue(failure.getMessage().contains("Pack200 archive"), failure.getMessage());
        assertTrue(failure.getMessage().contains("no Pack200 unpacker"), failure.getMessage());
    }

    static Stream<Arguments> damagedClassArchives() throws IOException {
        return Stream.of(
                Arguments.of("not gzip", bytes("plain bytes, not gzip")),
                Arguments.of("gzip of neither JAR nor Pack200", Archives.gzip(bytes("hello"))),
                Arguments.of("empty gzip content", Archives.gzip(new byte[0])),
                Arguments.of("truncated gzip", java.util.Arrays.copyOf(application(), 40)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damagedClassArchives")
    void damagedClassesArchiveFailsWithAnIOException(String label, byte[] archive) {
        assertThrows(IOException.class, () -> initialize(archive, null, null, null));
    }

    @Test
    void damagedResourcesArchiveFailsWithAnIOException() {
        assertThrows(IOException.class, () -> initialize(application(), bytes("not gzip"), null, null));
    }

    @Test
    void mainClassFailuresPropagate() throws Throwable {
        ClassNotFoundException missing = assertThrows(ClassNotFoundException.class,
                () -> initialize(new Archives().manifest("app.Absent").fixture("app.Main").gzip(),
                        null, null, null));
        assertEquals("app.Absent", missing.getMessage());

        Object other = bootstrap.newInstance("PackLoader");
        Throwable broken = assertThrows(ExceptionInInitializerError.class, () -> Bootstrap.call(other,
                "initialize", new Archives().manifest("Broken").fixture("Broken").gzip(), null, null, null));
        assertEquals("broken on purpose", broken.getCause().getMessage());

        Object third = bootstrap.newInstance("PackLoader");
        assertThrows(ClassFormatError.class, () -> Bootstrap.call(third, "initialize",
                new Archives().manifest("Junk").add("Junk.class", "not a class").gzip(), null, null, null));
    }

    @Test
    void entryNameShorterThanAClassFileNameIsAResource() throws Throwable {
        assertNull(initialize(new Archives().manifest(null).add("a.cl", "x").gzip(), null, null, null));
        assertArrayEquals(bytes("x"), resource("a.cl"));
    }

    @Test
    void filesOfTheClassesArchiveAreResourcesClassFilesToo() throws Throwable {
        byte[] classes = new Archives().manifest("app.Main").fixture("app.Main").fixture("app.Helper")
                .add("app/x.properties", "k=v").gzip();
        initialize(classes, null, null, null);
        assertArrayEquals(bytes("k=v"), resource("app/x.properties"));
        assertNotNull(Bootstrap.call(loader, "getResource", "app/Main.class"), "class files are resources");
        assertThrows(ClassNotFoundException.class, () -> ((ClassLoader) loader).loadClass("app.x"));
    }

    @Test
    void findClassKnowsOnlyTheClassTableAndTheClassPathComesFirst() throws Throwable {
        String twin = ClassPathTwin.class.getName();
        byte[] classes = new Archives().manifest(twin).fixture("app.Main").fixture("app.Helper")
                .add(twin.replace('.', '/') + ".class", "never defined").gzip();

        Class<?> main = (Class<?>) initialize(classes, null, null, null);

        assertSame(ClassPathTwin.class, main, "the class path's copy, findClass never asked");
        ClassNotFoundException missing = assertThrows(ClassNotFoundException.class,
                () -> Bootstrap.call(loader, "findClass", "app.Nothing"));
        assertEquals("app.Nothing", missing.getMessage());
        Class<?> helper = (Class<?>) Bootstrap.call(loader, "findClass", "app.Helper");
        assertSame(loader, helper.getClassLoader());
        assertEquals("app", helper.getPackage().getName());
    }

    @Test
    void getResourceServesTheTableAsQuorvelUrls() throws Throwable {
        initialize(application(), new Archives().add("images/a.png", "a").add("top.txt", "t").gzip(),
                null, null);

        URL url = (URL) Bootstrap.call(loader, "getResource", "images/a.png");
        assertEquals("quorvel://1/resources.jar!/images/a.png", url.toString());
        try (InputStream in = url.openStream()) {
            assertArrayEquals(bytes("a"), in.readAllBytes());
        }
        assertNull(Bootstrap.call(loader, "getResource", "/images/a.png"), "a leading / does not match");
        assertNull(Bootstrap.call(loader, "getResource", "images/A.png"), "case-sensitive");
        try (InputStream in = ((ClassLoader) loader).getResourceAsStream("top.txt")) {
            assertArrayEquals(bytes("t"), in.readAllBytes(), "getResourceAsStream goes through it");
        }
        Class<?> main = ((ClassLoader) loader).loadClass("app.Main");
        assertEquals("quorvel://1/resources.jar!/top.txt", main.getResource("/top.txt").toString(),
                "a class's own lookup drops the leading /");
    }

    @Test
    void theClassPathComesFirstForResourcesAsForClasses() throws Throwable {
        String onClassPath = ClassPathTwin.class.getName().replace('.', '/') + ".class";
        assertNotNull(ClassLoader.getSystemResource(onClassPath));
        initialize(application(), new Archives().add(onClassPath, "packed").gzip(), null, null);
        URL url = (URL) Bootstrap.call(loader, "getResource", onClassPath);
        assertEquals(ClassLoader.getSystemResource(onClassPath), url);
        java.util.List<?> all = java.util.Collections.list(((ClassLoader) loader).getResources(onClassPath));
        assertEquals("quorvel://1/resources.jar!/" + onClassPath, all.get(all.size() - 1).toString(), "the packed copy comes last");
        assertArrayEquals(bytes("packed"), resource(onClassPath));
        assertEquals(ClassLoader.getSystemResource("org/junit/jupiter/api/Test.class"),
                Bootstrap.call(loader, "getResource", "org/junit/jupiter/api/Test.class"),
                "a name not in the table is left to the base class");
    }
}
