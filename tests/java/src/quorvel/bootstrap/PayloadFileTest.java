package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The payload read from the executable's file, where the launcher says it lies, rather than from
 * the mapped image: used only when the file holds the image's header and tables there, the image
 * read otherwise.
 */
class PayloadFileTest {

    /** Where the payload begins in the test's file: behind bytes of something else, as in an executable. */
    private static final int AT = 1000;

    @TempDir
    Path folder;

    /**
     * Index chunks of 64 bytes and blocks of the size, deflated against a dictionary, a stored
     * one among them, and an entry of numbers whose block (of 64 KiB) is larger compressed than
     * a piece the inflater is given at a time.
     */
    private static PayloadWriter writer(int blockSize) throws IOException {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = blockSize;
        writer.indexChunkSize = 64;
        writer.dictionary = "a line of text the entries share ".repeat(20).getBytes(StandardCharsets.UTF_8);
        writer.mainClass = "app.Main";
        byte[] noise = new byte[700];
        new Random(5).nextBytes(noise);
        PayloadWriter.Jar jar = writer.jar("app.jar").fixture("app.Main").fixture("app.Helper").add("noise.bin", noise);
        for (int i = 0; i < 20; i++) {
            jar.add("text/" + i + ".txt", ("entry " + i + ": a line of text the entries share\n").repeat(40 + i));
        }
        StringBuilder numbers = new StringBuilder();
        Random random = new Random(6);
        while (numbers.length() < 60_000) {
            numbers.append(random.nextInt(1_000_000)).append(random.nextBoolean() ? ' ' : '\n');
        }
        jar.add("numbers.txt", numbers.toString());
        return writer;
    }

    /** The payload's bytes from its index on (index chunks and blocks) turned over: unreadable. */
    private static byte[] spoiled(byte[] payload) {
        byte[] spoiled = payload.clone();
        for (int i = PayloadWriter.get(payload, 17 * 4); i < spoiled.length; i++) {
            spoiled[i] ^= (byte) 0x5A;
        }
        return spoiled;
    }

    /** A file of junk and then the payload's bytes at AT. */
    private Path file(byte[] payload) throws IOException {
        byte[] bytes = new byte[AT + payload.length];
        Arrays.fill(bytes, 0, AT, (byte) 'M');
        System.arraycopy(payload, 0, bytes, AT, payload.length);
        return Files.write(folder.resolve("app.exe"), bytes);
    }

    private static Object open(ByteBuffer buffer, String path, long offset) throws Throwable {
        return Bootstrap.call(Booted.type("quorvel.protocol.quorvel.Payload"), (Object) null, "open", buffer, path, offset);
    }

    private static byte[] bytesOf(Object payload, String name) throws Throwable {
        int entry = (Integer) Bootstrap.call(payload, "first", name);
        assertTrue(entry >= 0, name + " not found");
        ByteBuffer bytes = (ByteBuffer) Bootstrap.call(payload, "bytes", entry);
        assertFalse(bytes.isDirect(), name + " is a copy, not a view of the buffer");
        byte[] array = new byte[bytes.remaining()];
        bytes.get(array);
        return array;
    }

    /** Every entry of the payload read through open(buffer, path, offset) equals its own bytes. */
    private static void readsEveryEntry(Object payload, PayloadWriter writer) throws Throwable {
        PayloadWriter.Jar jar = writer.jars.get(0);
        for (int i = 0; i < jar.names.size(); i++) {
            assertArrayEquals(jar.contents.get(i), bytesOf(payload, jar.names.get(i)), jar.names.get(i));
        }
    }

    /** What open(buffer, path, offset) writes to standard error. */
    private static String errorOf(ThrowingSupplier opening) throws Throwable {
        PrintStream before = System.err;
        ByteArrayOutputStream text = new ByteArrayOutputStream();
        System.setErr(new PrintStream(text, true, "UTF-8"));
        try {
            opening.get();
        } finally {
            System.setErr(before);
        }
        return text.toString("UTF-8");
    }

    interface ThrowingSupplier {
        Object get() throws Throwable;
    }

    /**
     * The file holds the payload and the buffer's index and blocks are spoiled: every entry (the
     * stored one too, then a copy) and the main class still read, so they came from the file,
     * through Payload.open and through PackLoader's initialize that takes the file.
     */
    @ParameterizedTest(name = "blocks of {0}")
    @org.junit.jupiter.params.provider.ValueSource(ints = {512, 65536})
    void aFileHoldingThePayloadIsWhatTheEntriesAreReadFrom(int blockSize) throws Throwable {
        PayloadWriter writer = writer(blockSize);
        byte[] payload = writer.bytes();
        Path file = file(payload);
        byte[] image = spoiled(payload);
        String said = errorOf(() -> {
            readsEveryEntry(open(PayloadWriter.direct(image), file.toString(), AT), writer);
            return null;
        });
        assertEquals("", said, "nothing to say when the file serves");

        ClassLoader loader = Booted.newLoader();
        ClassLoader context = Thread.currentThread().getContextClassLoader();
        try {
            Class<?> main = (Class<?>) loader.getClass().getMethod("initialize", ByteBuffer.class, ByteBuffer.class,
                    ByteBuffer.class, ByteBuffer.class, ByteBuffer.class, String.class, long.class)
                    .invoke(loader, PayloadWriter.direct(image), null, null, null, null, file.toString(), (long) AT);
            assertEquals("app.Main", main.getName());
            assertEquals("app.Helper", loader.loadClass("app.Helper").getName());
            try (InputStream in = loader.getResourceAsStream("text/7.txt")) {
                PayloadWriter.Jar jar = writer.jars.get(0);
                assertArrayEquals(jar.contents.get(jar.names.indexOf("text/7.txt")), in.readAllBytes());
            }
        } finally {
            Thread.currentThread().setContextClassLoader(context);
        }
    }

    /**
     * Where the file cannot serve, the buffer does: the file's index and blocks are spoiled, the
     * buffer's are not, so the entries read only if they come from the buffer. A file that cannot
     * be opened says nothing (the executable's path need not be one this runtime sees); one that
     * opens but differs says so in one line.
     */
    static Stream<Arguments> fallbacks() {
        return Stream.of(
                Arguments.of("no such file", 0, ""),
                Arguments.of("a folder", 1, ""),
                Arguments.of("a header that differs", 2, "its header differs"),
                Arguments.of("a block table that differs", 3, "its block table differs"),
                Arguments.of("a dictionary that differs", 4, "its dictionary differs"),
                Arguments.of("an offset one byte off", 5, "its header differs"),
                Arguments.of("a file that ends before the payload", 6, "it ends before the payload does"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("fallbacks")
    void whereTheFileCannotServeTheBufferDoes(String label, int kind, String said) throws Throwable {
        PayloadWriter writer = writer(512);
        byte[] payload = writer.bytes();
        byte[] inFile = spoiled(payload);
        long offset = AT;
        String path;
        int dictionaryAt = PayloadWriter.get(payload, 20 * 4);
        switch (kind) {
            case 0:
                path = folder.resolve("absent.exe").toString();
                break;
            case 1:
                path = folder.toString();
                break;
            case 2:
                inFile[9] ^= 1;  // a byte of the header size
                path = file(inFile).toString();
                break;
            case 3:
                inFile[writer.blockTable + 4] ^= 1;
                path = file(inFile).toString();
                break;
            case 4:
                inFile[dictionaryAt + 5] ^= 1;
                path = file(inFile).toString();
                break;
            case 5:
                path = file(Arrays.copyOf(inFile, inFile.length + 1)).toString();
                offset = AT + 1;
                break;
            default:
                path = file(Arrays.copyOf(inFile, inFile.length - 1)).toString();
                break;
        }
        String finalPath = path;
        long finalOffset = offset;
        String error = errorOf(() -> {
            readsEveryEntry(open(PayloadWriter.direct(payload), finalPath, finalOffset), writer);
            return null;
        });
        if (said.isEmpty()) {
            assertEquals("", error, label);
        } else {
            assertTrue(error.contains(said) && error.contains(path) && error.trim().split("\n").length == 1, error);
        }
    }

    /** The file holds the tables but other blocks: what they inflate to is damage, as from the image. */
    @Test
    void aBlockOfTheFileThatDoesNotInflateIsDamage() throws Throwable {
        PayloadWriter writer = writer(512);
        byte[] payload = writer.bytes();
        byte[] inFile = payload.clone();
        int block = PayloadWriter.get(payload, writer.blockTable);
        for (int i = block; i < inFile.length; i++) {
            inFile[i] ^= (byte) 0x5A;
        }
        Object read = open(PayloadWriter.direct(payload), file(inFile).toString(), AT);
        IOException failure = assertThrows(IOException.class, () -> bytesOf(read, "text/3.txt"));
        assertTrue(failure.getMessage().startsWith("The application payload is damaged: block "), failure.getMessage());
    }
}
