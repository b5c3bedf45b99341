package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.InputStream;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ResourceUrlTest {
    private Bootstrap bootstrap;
    private Object loader;

    @BeforeEach
    void setUp() throws Throwable {
        bootstrap = new Bootstrap();
        loader = bootstrap.newInstance("PackLoader");
        ClassLoader saved = Thread.currentThread().getContextClassLoader();
        byte[] resources = new Archives()
                .add("top.txt", "top")
                .add("dir/a.txt", "a")
                .add("dir/b.txt", "b")
                .add("dir/sub/c.txt", "c")
                .add("q?x=1", "query")
                .add("h#frag", "fragment")
                .gzip();
        byte[] classes = new Archives().manifest(null).gzip();
        Bootstrap.call(loader, "initialize", classes, resources, null, null);
        Thread.currentThread().setContextClassLoader(saved);
    }

    private URL url(String name) throws Throwable {
        return (URL) Bootstrap.call(loader, "getResource", name);
    }

    /** The resource's text, null when it is absent (the stream refuses to open). */
    private static String read(URL url) throws Exception {
        try (InputStream in = url.openStream()) {
            return new String(in.readAllBytes(), StandardCharsets.UTF_8);
        } catch (java.io.FileNotFoundException absent) {
            return null;
        }
    }

    @Test
    void twoStreamsOfOneResourceBothStartAtTheFirstByte() throws Throwable {
        URL url = url("dir/a.txt");
        InputStream first = url.openStream();
        InputStream second = url.openConnection().getInputStream();
        assertEquals('a', first.read());
        assertEquals(-1, first.read());
        assertEquals('a', second.read());
    }

    @Test
    void connectionServesTheEntryWithItsLengthAndNoOtherHeaders() throws Throwable {
        java.net.URLConnection connection = url("top.txt").openConnection();
        assertSame(Booted.type("quorvel.protocol.quorvel.Connection"), connection.getClass());
        connection.connect();
        assertArrayEquals("top".getBytes(StandardCharsets.UTF_8), connection.getInputStream().readAllBytes());
        assertEquals(3, connection.getContentLength());
        assertNull(connection.getHeaderField(0));
    }

    @Test
    void questionMarkAndHashInANameAreEncodedSoTheNameIsFound() throws Throwable {
        assertEquals("quorvel://1/resources.jar!/q%3Fx=1", url("q?x=1").toString());
        assertEquals("query", read(url("q?x=1")));
        assertEquals("quorvel://1/resources.jar!/h%23frag", url("h#frag").toString());
        assertEquals("fragment", read(url("h#frag")));
        assertEquals("query", read(new URL("quorvel://1/q?x=1")), "a query typed as such is part of the name");
        assertEquals("fragment", read(new URL("quorvel://1/h%23frag#cut")), "a real fragment is cut");
    }

    static Stream<Arguments> relativeCases() {
        return Stream.of(
                Arguments.of("dir/a.txt", "b.txt", "quorvel://1/resources.jar!/dir/b.txt", "b"),
                Arguments.of("dir/a.txt", "sub/c.txt", "quorvel://1/resources.jar!/dir/sub/c.txt", "c"),
                Arguments.of("dir/sub/c.txt", "../a.txt", "quorvel://1/resources.jar!/dir/a.txt", "a"),
                Arguments.of("dir/a.txt", "#part", "quorvel://1/resources.jar!/dir/a.txt#part", "a"),
                Arguments.of("top.txt", "dir/a.txt", "quorvel://1/resources.jar!/dir/a.txt", "a"),
                Arguments.of("top.txt", "q?x=1", "quorvel://1/resources.jar!/q?x=1", "query"),
                Arguments.of("dir/a.txt", "missing.txt", "quorvel://1/resources.jar!/dir/missing.txt", null),
                Arguments.of("top.txt", "missing.txt", "quorvel://1/resources.jar!/missing.txt", null));
    }

    @ParameterizedTest(name = "{0} + {1}")
    @MethodSource("relativeCases")
    void relativeUrlsKeepTheHandler(String context, String spec, String text, String content)
            throws Throwable {
        URL resolved = new URL(url(context), spec);
        assertEquals(text, resolved.toString());
        assertEquals(content, read(resolved));
    }

    @Test
    void theTextFormsOpenWithoutTheLoadersHandler() throws Exception {
        assertEquals("top", read(new URL("quorvel:top.txt")), "the older form: the first jar that has it");
        assertEquals("top", read(new URL("quorvel://1/top.txt")));
        assertNull(read(new URL("quorvel://0/top.txt")), "the classes archive has no top.txt");
        assertThrows(MalformedURLException.class, () -> new URL("quorvl://1/top.txt"), "other schemes stay unknown");
    }
}
