package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.ServiceLoader;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A payload written by the real builder (quorvel build --payload payload, then quorvel inspect
 * --extract PAYLOAD) read by PackLoader: a class path of two JARs joined by the main JAR's
 * Class-Path, with a service in both, a resource in both and a multi-release library.
 */
class BuilderPayloadTest {
    @TempDir
    Path work;

    private static void jar(Path file, String manifest, Object... entries) throws IOException {
        Files.createDirectories(file.getParent());
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(file))) {
            out.putNextEntry(new JarEntry("META-INF/MANIFEST.MF"));
            out.write(("Manifest-Version: 1.0\r\n" + manifest + "\r\n").getBytes(StandardCharsets.UTF_8));
            for (int i = 0; i < entries.length; i += 2) {
                out.putNextEntry(new JarEntry((String) entries[i]));
                Object content = entries[i + 1];
                out.write(content instanceof byte[] ? (byte[]) content
                        : ((String) content).getBytes(StandardCharsets.UTF_8));
            }
        }
    }

    private static byte[] fixture(String className) throws IOException {
        return Files.readAllBytes(Bootstrap.fixtures().resolve(className.replace('.', '/') + ".class"));
    }

    private static void run(String... command) throws Exception {
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output;
        try (InputStream in = process.getInputStream()) {
            output = new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
        assertEquals(0, process.waitFor(), String.join(" ", command) + "\n" + output);
    }

    private static String read(URL url) throws IOException {
        try (InputStream in = url.openStream()) {
            return new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
    }

    @Test
    void builderPayloadKeepsEveryJarsIdentity() throws Throwable {
        String builder = System.getProperty("quorvel.builder");
        assertTrue(builder != null && Files.isExecutable(Path.of(builder)), "no builder at " + builder);
        int feature = Runtime.version().feature();
        Path app = work.resolve("app.jar");
        jar(app, "Main-Class: app.Main\r\nClass-Path: lib/greeters.jar\r\nImplementation-Version: 4.5\r\n",
                "app/Main.class", fixture("app.Main"), "app/Helper.class", fixture("app.Helper"),
                "config.txt", "from app", "META-INF/services/svc.Greeter", "svc.English\n");
        jar(work.resolve("lib/greeters.jar"), "Multi-Release: true\r\n",
                "svc/Greeter.class", fixture("svc.Greeter"), "svc/English.class", fixture("svc.English"),
                "svc/French.class", fixture("svc.French"), "config.txt", "from lib",
                "META-INF/services/svc.Greeter", "svc.French\n",
                "which.txt", "base", "META-INF/versions/11/which.txt", "11");
        Path exe = work.resolve("app.exe");
        Path payload = work.resolve("payload.bin");
        run(builder, "build", app.toString(), "-o", exe.toString(), "--payload", "payload");
        run(builder, "inspect", exe.toString(), "--extract", "PAYLOAD", "-o", payload.toString());

        ClassLoader loader = Booted.newLoader();
        Class<?> main = Booted.initialize(loader, PayloadWriter.direct(Files.readAllBytes(payload)), null, null);
        assertEquals("app.Main", main.getName());
        assertSame(loader, main.getClassLoader());
        assertEquals("4.5", main.getPackage().getImplementationVersion());
        List<URL> configs = Collections.list(loader.getResources("config.txt"));
        assertEquals(List.of("from app", "from lib"), configs.stream().map(url -> {
            try {
                return read(url);
            } catch (IOException e) {
                throw new IllegalStateException(e);
            }
        }).collect(Collectors.toList()));
        Class<?> greeter = loader.loadClass("svc.Greeter");
        List<String> greetings = new ArrayList<>();
        for (Object provider : ServiceLoader.load(greeter, loader)) {
            greetings.add((String) greeter.getMethod("greet").invoke(provider));
        }
        assertEquals(List.of("hello", "bonjour"), greetings);
        assertEquals(feature >= 11 ? "11" : "base", read(loader.getResource("which.txt")));
        assertEquals("from lib", read(new URL("quorvel://1/config.txt")));
    }
}
