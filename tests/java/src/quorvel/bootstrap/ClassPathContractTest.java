package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.FileNotFoundException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.ServiceLoader;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.script.ScriptEngineFactory;
import javax.script.ScriptEngineManager;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The class loading contract of PackLoader over a payload of several jars. */
class ClassPathContractTest {

    private static String read(URL url) throws Exception {
        try (InputStream in = url.openStream()) {
            return new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
    }

    private static String read(ClassLoader loader, String name) throws Exception {
        try (InputStream in = loader.getResourceAsStream(name)) {
            return in == null ? null : new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
    }

    /** Three jars: the main one, a library with a duplicate class and resource, a third provider. */
    private static PayloadWriter threeJars() throws Exception {
        PayloadWriter writer = new PayloadWriter();
        writer.mainClass = "app.Main";
        writer.jar("app.jar").manifest("Main-Class: app.Main")
                .fixture("app.Main").fixture("app.Helper")
                .add("config.txt", "from app")
                .add("dir/", new byte[0])
                .add("dir/inside.txt", "inside")
                .add("META-INF/services/svc.Greeter", "svc.English\n");
        writer.jar("lib/greeters.jar").manifest()
                .fixture("svc.Greeter").fixture("svc.English").fixture("svc.French")
                .fixtureAs("app.Main", "app/Helper.class")
                .add("config.txt", "from lib")
                .add("META-INF/services/svc.Greeter", "svc.French\n");
        writer.jar("lib/engines.jar").manifest()
                .fixture("svc.EchoEngineFactory").fixture("svc.EchoDriver")
                .add("META-INF/services/javax.script.ScriptEngineFactory", "svc.EchoEngineFactory\n")
                .add("META-INF/services/java.sql.Driver", "svc.EchoDriver\n");
        return writer;
    }

    @Test
    void firstJarWinsForClassesAndTheParentComesFirst() throws Throwable {
        PayloadWriter writer = threeJars();
        String twin = ClassPathTwin.class.getName();
        writer.jars.get(0).add(twin.replace('.', '/') + ".class", "never defined");
        ClassLoader loader = Booted.newLoader();
        Class<?> main = Booted.initialize(loader, writer.direct(), null, null);

        assertEquals("app.Main", main.getName());
        assertSame(loader, main.getClassLoader());
        Class<?> helper = loader.loadClass("app.Helper");
        assertEquals("app.Helper", helper.getName(), "jar 0's Helper, not jar 1's mislabelled copy");
        assertSame(ClassPathTwin.class, loader.loadClass(twin), "the parent's copy");
        assertSame(loader, loader.loadClass("svc.French").getClassLoader(), "a later jar's class");
        assertThrows(ClassNotFoundException.class, () -> loader.loadClass("app.Nothing"));
        assertThrows(ClassNotFoundException.class, () -> loader.loadClass("dir"), "a directory is no class");
    }

    @Test
    void getResourceGivesTheFirstAndGetResourcesOnePerJarInOrder() throws Throwable {
        ClassLoader loader = Booted.load(threeJars());

        URL first = loader.getResource("config.txt");
        assertEquals("quorvel://0/app.jar!/config.txt", first.toString());
        assertEquals("from app", read(first));
        List<URL> all = Collections.list(loader.getResources("config.txt"));
        assertEquals(List.of("quorvel://0/app.jar!/config.txt", "quorvel://1/greeters.jar!/config.txt"),
                all.stream().map(URL::toString).collect(Collectors.toList()));
        assertEquals("from lib", read(all.get(1)));
        assertEquals(3, Collections.list(loader.getResources("META-INF/MANIFEST.MF")).stream()
                .filter(url -> url.getProtocol().equals("quorvel")).count(), "after the parent's own");
        assertNull(loader.getResource("absent.txt"));
        assertFalse(loader.getResources("absent.txt").hasMoreElements());
        assertEquals("from app", read(loader, "config.txt"));
        assertNull(loader.getResourceAsStream("absent.txt"));
    }

    @Test
    void findResourceAndFindResourcesAnswerForThePayloadAlone() throws Throwable {
        ClassLoader loader = Booted.load(threeJars());
        String onClassPath = ClassPathTwin.class.getName().replace('.', '/') + ".class";
        assertNull(Bootstrap.call(loader, "findResource", onClassPath), "the parent's resource is not the payload's");
        assertEquals("quorvel://1/greeters.jar!/svc/French.class",
                Bootstrap.call(loader, "findResource", "svc/French.class").toString());
        @SuppressWarnings("unchecked")
        List<URL> found = Collections.list((java.util.Enumeration<URL>) Bootstrap.call(loader, "findResources",
                "META-INF/services/svc.Greeter"));
        assertEquals(2, found.size());
    }

    @Test
    void providersOfEveryJarAreSeen() throws Throwable {
        ClassLoader loader = Booted.load(threeJars());
        Class<?> greeter = loader.loadClass("svc.Greeter");
        List<String> greetings = new ArrayList<>();
        for (Object provider : ServiceLoader.load(greeter, loader)) {
            greetings.add((String) greeter.getMethod("greet").invoke(provider));
        }
        assertEquals(List.of("hello", "bonjour"), greetings, "both jars' providers, in class path order");

        List<String> engines = new ScriptEngineManager(loader).getEngineFactories().stream()
                .map(ScriptEngineFactory::getEngineName).collect(Collectors.toList());
        assertTrue(engines.contains("echo"), engines.toString());

        List<String> drivers = new ArrayList<>();
        for (java.sql.Driver driver : ServiceLoader.load(java.sql.Driver.class, loader)) {
            drivers.add(driver.getClass().getName());
        }
        assertEquals(List.of("svc.EchoDriver"), drivers, "what DriverManager's own search finds");
    }

    @Test
    void classFilesAndDirectoriesAreResources() throws Throwable {
        ClassLoader loader = Booted.load(threeJars());
        byte[] classFile = Files.readAllBytes(Bootstrap.fixtures().resolve("app/Main.class"));
        try (InputStream in = loader.getResourceAsStream("app/Main.class")) {
            assertArrayEquals(classFile, in.readAllBytes());
        }
        loader.loadClass("app.Main");
        try (InputStream in = loader.getResourceAsStream("app/Main.class")) {
            assertArrayEquals(classFile, in.readAllBytes(), "still readable after its class is defined");
        }
        assertEquals("quorvel://0/app.jar!/dir/", loader.getResource("dir/").toString());
        assertEquals("quorvel://0/app.jar!/dir", loader.getResource("dir").toString(), "the directory entry, as a JAR gives it");
        try (InputStream in = loader.getResource("dir/").openStream()) {
            assertEquals(-1, in.read(), "a directory reads as empty");
        }
        assertNull(loader.getResource("svc/"), "no directory entry was packed for svc/");
    }

    @Test
    void connectionsTellLengthAndTypeAndRefuseWhatIsAbsent() throws Throwable {
        ClassLoader loader = Booted.load(threeJars());
        URLConnection connection = loader.getResource("config.txt").openConnection();
        assertEquals(8, connection.getContentLength());
        assertEquals(8L, connection.getContentLengthLong());
        assertEquals("8", connection.getHeaderField("Content-Length"));
        assertEquals("text/plain", connection.getContentType());

        URL missing = new URL(loader.getResource("config.txt"), "missing.txt");
        assertThrows(FileNotFoundException.class, missing::openStream);
        assertThrows(FileNotFoundException.class, () -> missing.openConnection().getInputStream());
        assertEquals(-1, missing.openConnection().getContentLength());
        assertThrows(FileNotFoundException.class, () -> new URL("quorvel://7/config.txt").openStream(),
                "a jar index past the last jar");
    }

    static Stream<Arguments> urlTexts() {
        return Stream.of(
                Arguments.of("quorvel://0/config.txt", "from app"),
                Arguments.of("quorvel://1/config.txt", "from lib"),
                Arguments.of("quorvel://0/dir/inside.txt", "inside"),
                Arguments.of("quorvel://0/dir/../config.txt", null),
                Arguments.of("quorvel:config.txt", "from app"),
                Arguments.of("quorvel://3/n%20a%25m%23e%3F%C3%A4.txt", "odd"),
                Arguments.of("quorvel://0/config.txt#part", "from app"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("urlTexts")
    void urlsBuiltFromTextOpenWithoutAFactory(String text, String content) throws Throwable {
        PayloadWriter writer = threeJars();
        writer.jar("odd.jar").add("n a%m#e?\u00e4.txt", "odd");
        Booted.load(writer);
        URL url = new URL(text);
        if (content == null) {
            assertThrows(FileNotFoundException.class, url::openStream);
        } else {
            assertEquals(content, read(url));
            assertEquals(url, new URL(url.toString()), "equal without a host lookup");
            assertEquals(url.hashCode(), new URL(url.toString()).hashCode());
        }
    }

    static Stream<Arguments> relativeCases() {
        return Stream.of(
                Arguments.of("dir/inside.txt", "../config.txt", "quorvel://0/app.jar!/config.txt", "from app"),
                Arguments.of("config.txt", "dir/inside.txt", "quorvel://0/app.jar!/dir/inside.txt", "inside"),
                Arguments.of("dir/inside.txt", "/config.txt", "quorvel://0/config.txt", "from app"),
                Arguments.of("dir/inside.txt", "#frag", "quorvel://0/app.jar!/dir/inside.txt#frag", "inside"),
                Arguments.of("dir/inside.txt", "quorvel://1/config.txt", "quorvel://1/config.txt", "from lib"),
                Arguments.of("odd/n a.txt", "b%20c.txt", "quorvel://3/odd.jar!/odd/b%20c.txt", "bc"));
    }

    @ParameterizedTest(name = "{0} + {1}")
    @MethodSource("relativeCases")
    void relativeUrlsResolveInTheirJar(String base, String relative, String text, String content) throws Throwable {
        PayloadWriter writer = threeJars();
        writer.jar("odd.jar").add("odd/n a.txt", "na").add("odd/b c.txt", "bc");
        ClassLoader loader = Booted.load(writer);
        URL resolved = new URL(loader.getResource(base), relative);
        assertEquals(text, resolved.toString());
        assertEquals(content, read(resolved));
        assertEquals(resolved, new URL(loader.getResource(base).toString()).toURI().resolve(relative).toURL(),
                "the same through java.net.URI");
    }

    @Test
    void packagesTakeTheirJarsManifest() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.jar("app.jar").manifest("Implementation-Title: The App", "Implementation-Version: 1.2",
                "Implementation-Vendor: Someone", "Specification-Title: Spec", "Specification-Version: 3.4",
                "Specification-Vendor: Body", "", "Name: svc/", "Implementation-Version: 9.9")
                .fixture("app.Main").fixture("svc.Greeter");
        writer.jar("sealed.jar").manifest("Sealed: true").fixture("sealed.First");
        writer.jar("other.jar").fixture("sealed.Second");
        ClassLoader loader = Booted.load(writer);

        Package app = loader.loadClass("app.Main").getPackage();
        assertEquals("The App", app.getImplementationTitle());
        assertEquals("1.2", app.getImplementationVersion());
        assertEquals("Someone", app.getImplementationVendor());
        assertEquals("Spec", app.getSpecificationTitle());
        assertEquals("3.4", app.getSpecificationVersion());
        assertEquals("Body", app.getSpecificationVendor());
        assertFalse(app.isSealed());
        Package svc = loader.loadClass("svc.Greeter").getPackage();
        assertEquals("9.9", svc.getImplementationVersion(), "the package's own section first");
        assertEquals("The App", svc.getImplementationTitle(), "then the main attributes");

        Package sealed = loader.loadClass("sealed.First").getPackage();
        assertTrue(sealed.isSealed());
        assertTrue(sealed.isSealed(new URL("quorvel://1/sealed.jar!/")));
        assertThrows(SecurityException.class, () -> loader.loadClass("sealed.Second"),
                "a sealed package's class from another jar");
    }

    @Test
    void codeSourceIsTheExecutablesFileUrlWithoutCertificates() throws Throwable {
        File executable = new File("/tmp/some where/app.exe");
        String saved = System.getProperty("java.application.path");
        String savedName = System.getProperty("java.application.name");
        // As the launcher sets them: the executable's folder and its file name.
        System.setProperty("java.application.path", executable.getParent());
        System.setProperty("java.application.name", executable.getName());
        try {
            PayloadWriter writer = threeJars();
            writer.jar("home.jar").fixture("svc.Home");
            ClassLoader loader = Booted.load(writer);
            Class<?> home = loader.loadClass("svc.Home");
            assertEquals(executable.toURI().toURL(), home.getMethod("location").invoke(null));
            assertNull(home.getProtectionDomain().getCodeSource().getCertificates());
            assertSame(loader, home.getProtectionDomain().getClassLoader());
        } finally {
            if (saved == null) {
                System.clearProperty("java.application.path");
            } else {
                System.setProperty("java.application.path", saved);
            }
            if (savedName == null) {
                System.clearProperty("java.application.name");
            } else {
                System.setProperty("java.application.name", savedName);
            }
        }
    }

    @Test
    void multiReleaseJarsGiveTheHighestVersionTheRuntimeTakes() throws Throwable {
        int feature = Runtime.version().feature();
        PayloadWriter writer = new PayloadWriter();
        PayloadWriter.Jar versioned = writer.jar("mr.jar").multiRelease().manifest("Multi-Release: true")
                .add("which.txt", "base")
                .add("only-versioned.txt", "never")
                .add("app/Helper.class", "not a class: the versioned copy must be taken")
                .fixtureAs("app.Helper", "META-INF/versions/9/app/Helper.class")
                .add("META-INF/versions/9/which.txt", "9")
                .add("META-INF/versions/" + feature + "/which.txt", String.valueOf(feature))
                .add("META-INF/versions/" + (feature + 1) + "/which.txt", "too new")
                .add("META-INF/versions/11/only-versioned.txt", "11")
                .add("META-INF/versions/9/META-INF/x.txt", "never for META-INF names")
                .add("META-INF/x.txt", "meta");
        assertNotNull(versioned);
        writer.jar("plain.jar").manifest()
                .add("which.txt", "plain base")
                .add("META-INF/versions/" + feature + "/which.txt", "ignored: not multi-release");
        ClassLoader loader = Booted.load(writer);

        assertEquals(String.valueOf(feature), read(loader, "which.txt"));
        assertEquals("11", read(loader, "only-versioned.txt"));
        assertEquals("meta", read(loader, "META-INF/x.txt"));
        List<URL> all = Collections.list(loader.getResources("which.txt"));
        assertEquals(2, all.size());
        assertEquals(String.valueOf(feature), read(all.get(0)), "the URL opens the versioned entry too");
        assertEquals("plain base", read(all.get(1)));
        assertEquals("app.Helper", loader.loadClass("app.Helper").getName());
        assertEquals(String.valueOf(feature), read(new URL("quorvel://0/which.txt")));
    }

    @Test
    void manyThreadsLoadClassesAtOnceEachDefinedOnce() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 4096;
        PayloadWriter.Jar jar = writer.jar("many.jar");
        List<String> names = new ArrayList<>();
        for (String prefix : new String[] {"C", "D"}) {
            for (int i = 0; i < (prefix.equals("C") ? 20 : 10); i++) {
                names.add("app.Many$" + prefix + i);
            }
        }
        jar.fixture("app.Many");
        for (String name : names) {
            jar.fixture(name);
        }
        ClassLoader loader = Booted.load(writer);
        assertTrue(loader.isRegisteredAsParallelCapable());

        int threads = 16;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        CountDownLatch start = new CountDownLatch(1);
        Set<Class<?>> seen = ConcurrentHashMap.newKeySet();
        List<Future<?>> results = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            List<String> order = new ArrayList<>(names);
            Collections.shuffle(order, new java.util.Random(t));
            results.add(pool.submit(() -> {
                start.await();
                for (String name : order) {
                    seen.add(Class.forName(name, true, loader));
                }
                return null;
            }));
        }
        start.countDown();
        for (Future<?> result : results) {
            result.get();
        }
        pool.shutdown();
        assertEquals(names.size(), seen.size(), "one class per name across all threads");
    }

    @Test
    void splashPictureIsAResourceBeforeEveryJar() throws Throwable {
        PayloadWriter writer = threeJars();
        ClassLoader loader = Booted.load(writer.direct(), "config.txt", "PICTURE".getBytes(StandardCharsets.UTF_8));
        assertEquals("PICTURE", read(loader, "config.txt"));
        List<URL> all = Collections.list(loader.getResources("config.txt"));
        assertEquals(3, all.size());
        assertEquals("from lib", read(all.get(2)));
        assertEquals("PICTURE", read(new URL(all.get(0).toString())));
    }
}
