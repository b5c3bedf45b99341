package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The payload read in place: blocks on demand, the bounded cache, views, and damaged input. */
class PayloadReadTest {

    private static byte[] random(int size, long seed) {
        byte[] bytes = new byte[size];
        new Random(seed).nextBytes(bytes);
        return bytes;
    }

    /** Text that deflates well, so that its blocks are compressed. */
    private static byte[] text(int size) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; text.length() < size; i++) {
            text.append("line ").append(i).append(" of a resource that compresses\n");
        }
        return text.substring(0, size).getBytes();
    }

    private static byte[] readAll(ClassLoader loader, String name) throws IOException {
        try (InputStream in = loader.getResourceAsStream(name)) {
            return in.readAllBytes();
        }
    }

    /** A preset dictionary of text the prose and the class files share. */
    private static byte[] dictionary() {
        return ("java/lang/Object<init>()VCode" + new String(text(600))).getBytes();
    }

    @ParameterizedTest(name = "format {0}, dictionary {1}, index chunks of {2}")
    @org.junit.jupiter.params.provider.CsvSource({"4, true, 64", "4, false, 32768", "3, true, 0", "2, false, 0"})
    void entriesAcrossCompressedAndStoredBlocksReadWhole(int version, boolean withDictionary, int chunkSize)
            throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 256;
        writer.version = version;
        writer.indexChunkSize = chunkSize;
        writer.dictionary = withDictionary ? dictionary() : null;
        byte[] noise = random(1000, 1);
        byte[] prose = text(3000);
        writer.mainClass = "app.Main";
        writer.jar("app.jar").add("a.bin", noise).fixture("app.Main").fixture("app.Helper")
                .add("prose.txt", prose).add("empty", new byte[0]).add("tail.bin", random(7, 2));
        ClassLoader loader = Booted.load(writer);

        assertArrayEquals(noise, readAll(loader, "a.bin"), "stored blocks");
        assertArrayEquals(prose, readAll(loader, "prose.txt"), "deflated blocks");
        assertArrayEquals(new byte[0], readAll(loader, "empty"));
        assertArrayEquals(random(7, 2), readAll(loader, "tail.bin"), "the shorter last block");
        assertEquals("app.Helper", loader.loadClass("app.Helper").getName(), "a class across blocks");
        try (InputStream in = loader.getResourceAsStream("prose.txt")) {
            assertEquals(prose.length, in.available());
            assertEquals(100, in.skip(100));
            in.mark(0);
            assertEquals(prose[100], (byte) in.read());
            in.reset();
            byte[] rest = in.readAllBytes();
            assertEquals(prose.length - 100, rest.length);
            assertEquals(-1, in.read());
        }
        for (String name : new String[] {"a.bin", "prose.txt"}) {
            java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
            try (InputStream in = loader.getResourceAsStream(name)) {
                for (int b = in.read(); b >= 0; b = in.read()) {
                    bytes.write(b);
                }
            }
            assertArrayEquals(name.equals("a.bin") ? noise : prose, bytes.toByteArray(), name + " byte by byte");
        }
    }

    /** Payload.open over the buffer, as PackLoader opens the one the launcher hands over. */
    private static Object open(ByteBuffer buffer) throws Throwable {
        return Bootstrap.call(Booted.type("quorvel.protocol.quorvel.Payload"), (Object) null, "open", new Object[] {buffer});
    }

    /** Payload.bytes of the first entry of the name, as the loader and the URL connection read it. */
    private static ByteBuffer bytesOf(Object payload, String name) throws Throwable {
        int entry = (Integer) Bootstrap.call(payload, "first", name);
        assertTrue(entry >= 0, name + " not found");
        return (ByteBuffer) Bootstrap.call(payload, "bytes", entry);
    }

    private static byte[] remaining(ByteBuffer buffer) {
        byte[] bytes = new byte[buffer.remaining()];
        buffer.duplicate().get(bytes);
        return bytes;
    }

    /** Text of the given size that no other entry of the test holds. */
    private static byte[] markedText(int mark, int size) {
        byte[] bytes = text(size);
        byte[] head = ("entry " + mark + " ").getBytes();
        System.arraycopy(head, 0, bytes, 0, head.length);
        return bytes;
    }

    /**
     * A stored entry is handed out as a view of the launcher's buffer (its bytes are the
     * buffer's, a change to them shows). A compressed one is a buffer the caller may keep: read
     * 100 other blocks after it, which the bounded cache can only hold by reusing its arrays, and
     * the kept buffers still hold their own bytes.
     */
    @Test
    void storedEntriesAreViewsAndKeptEntriesStayTheirs() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 1024;
        PayloadWriter.Jar jar = writer.jar("app.jar").add("stored.bin", random(1024, 3));
        for (int i = 0; i < 100; i++) {
            jar.add("text/" + i, markedText(i, 1024));
        }
        ByteBuffer buffer = writer.direct();
        Object payload = open(buffer);

        ByteBuffer view = bytesOf(payload, "stored.bin");
        assertTrue(view.isDirect(), "a stored entry is a view of the payload, not a copy");
        assertArrayEquals(random(1024, 3), remaining(view));
        int at = view.position();
        buffer.put(at, (byte) (buffer.get(at) ^ 0xFF));
        assertEquals((byte) (random(1024, 3)[0] ^ 0xFF), bytesOf(payload, "stored.bin").get(),
                "the view reads the launcher's buffer in place");

        List<ByteBuffer> kept = new ArrayList<>();
        for (int i = 0; i < 100; i++) {
            ByteBuffer entry = bytesOf(payload, "text/" + i);
            assertFalse(entry.isDirect(), "text/" + i + " is compressed");
            kept.add(entry);
        }
        for (int i = 0; i < 100; i++) {
            assertArrayEquals(markedText(i, 1024), remaining(kept.get(i)), "text/" + i + " once 100 blocks were read");
        }
        assertEquals(0, buffer.position(), "the launcher's buffer is not moved");
    }

    /**
     * Entries of one large compressed block, read out of order: each gets its own bytes (the
     * block is inflated on from where it stopped, and what was inflated stays readable). An entry
     * early in the block reads even when the block is damaged near its end: the block is
     * inflated only as far as asked. The damaged part then fails as damage.
     */
    @Test
    void aBlockIsInflatedOnlyAsFarAsAskedAndGoesOnFromThere() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 1 << 20;
        byte[] head = markedText(0, 300_000);
        byte[] tail = markedText(1, 500_000);
        writer.jar("app.jar").add("mid.txt", "middle").add("head.txt", head).add("tail.txt", tail);
        byte[] written = writer.bytes();
        Object payload = open(PayloadWriter.direct(written));

        assertArrayEquals(head, remaining(bytesOf(payload, "head.txt")));
        assertArrayEquals(tail, remaining(bytesOf(payload, "tail.txt")), "the same block goes on");
        assertArrayEquals("middle".getBytes(), remaining(bytesOf(payload, "mid.txt")), "what was inflated stays");
        assertArrayEquals(head, remaining(bytesOf(payload, "head.txt")));

        int start = PayloadWriter.get(written, writer.blockTable);
        int end = PayloadWriter.get(written, writer.blockTable + 4);
        assertTrue(end - start < 800_006, "the block is compressed");
        fill(written, end - 64, 64, 0xFF);
        Object damaged = open(PayloadWriter.direct(written));
        assertArrayEquals("middle".getBytes(), remaining(bytesOf(damaged, "mid.txt")), "the block's start");
        IOException failure = assertThrows(IOException.class, () -> bytesOf(damaged, "tail.txt"));
        assertTrue(failure.getMessage().contains("block 0"), failure.getMessage());
    }

    @Test
    void payloadAtAnOffsetOfItsBufferIsReadFromThere() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.jar("app.jar").add("x.txt", "x");
        byte[] payload = writer.bytes();
        ByteBuffer buffer = ByteBuffer.allocateDirect(payload.length + 16);
        buffer.position(16);
        buffer.put(payload);
        buffer.position(16);
        ClassLoader loader = Booted.load(buffer, null, null);
        assertArrayEquals("x".getBytes(), readAll(loader, "x.txt"));
    }

    /** A header longer than this reader knows (a later writer's words after its own) is skipped. */
    @ParameterizedTest(name = "format {0}")
    @org.junit.jupiter.params.provider.ValueSource(ints = {2, 3, 4})
    void wordsOfALongerHeaderAreSkipped(int version) throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.version = version;
        writer.headerExtra = 12;
        writer.mainClass = "app.Main";
        writer.jar("app.jar").fixture("app.Main").fixture("app.Helper").add("x.txt", "x");
        byte[] payload = writer.bytes();
        assertEquals(writer.blockTable, get(payload, 8), "the header size counts the unknown words");
        ClassLoader loader = Booted.load(PayloadWriter.direct(payload), null, null);
        assertArrayEquals("x".getBytes(), readAll(loader, "x.txt"));
        assertEquals("app.Main", loader.loadClass("app.Main").getName());
    }

    @ParameterizedTest(name = "\"{0}\" is {1}")
    @org.junit.jupiter.params.provider.CsvSource({"1.8, 8", "9, 9", "17, 17", "25, 25", "1.5, 5", "'', 8",
        "x, 8", "99999999999, 8", "21-ea, 21"})
    void runtimeFeatureVersionComesFromTheSpecificationVersion(String text, int feature) throws Throwable {
        assertEquals(feature, Bootstrap.call(Booted.type("quorvel.protocol.quorvel.Payload"), (Object) null,
                "featureVersion", new Object[] {text}));
    }

    @Test
    void nameCollisionsInTheHashTableAreTold() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        PayloadWriter.Jar jar = writer.jar("app.jar");
        for (int i = 0; i < 500; i++) {
            jar.add("r/" + i, String.valueOf(i));
        }
        ClassLoader loader = Booted.load(writer);
        for (int i = 0; i < 500; i++) {
            assertEquals(String.valueOf(i), new String(readAll(loader, "r/" + i)));
        }
        assertNull(loader.getResource("r/500"));
    }

    /** A damage done to a written payload, and where the loader must notice it. */
    static Stream<Arguments> damages() {
        return Stream.of(
                damage("too short for its header", p -> null, "fewer than a header's"),
                damage("bad magic", p -> word(p, 0, 0x31505650), "magic"),
                damage("older version", p -> word(p, 4, 1), "format version 1"),
                damage("newer version", p -> word(p, 4, 5), "format version 5"),
                damage("header of an earlier version's size", p -> word(p, 8, 88), "header size"),
                damage("index chunk size not a power of two", p -> word(p, 88, 1000), "index chunk size"),
                damage("index chunk table past the end", p -> word(p, 92, p.length - 4), "index chunk table"),
                damage("index chunk before its stream", p -> word(p, get(p, 92), get(p, 68) - 1), "index chunk 0"),
                damage("dictionary past the end", p -> word(p, 80, p.length - 8), "dictionary"),
                damage("dictionary larger than any", p -> word(p, 84, 32769), "dictionary of 32769"),
                damage("block size not a power of two", p -> word(p, 12, 1000), "power of two"),
                damage("block count wrong", p -> word(p, 20, 99), "block count"),
                damage("entry table past the end", p -> word(p, 40, 0x7FFFFF00), "entry table"),
                damage("entry count past the end", p -> word(p, 36, 0x10000000), "entry table"),
                damage("hash table past the end", p -> word(p, 48, p.length - 4), "hash table"),
                damage("slot count not a power of two", p -> word(p, 44, 3), "power of two"),
                damage("name pool past the end", p -> word(p, 56, p.length), "name pool"),
                damage("main class name outside the pool", p -> word(p, 60, 1 << 30), "main class"),
                damage("index stream past the end", p -> word(p, 72, p.length), "index stream"),
                damage("index stream not deflate data", p -> fill(p, get(p, 68), get(p, 72), 0xFF), "index stream"),
                damage("index stream cut short", p -> word(p, 72, get(p, 72) / 2), "index stream"),
                damage("index size larger than the stream gives", p -> word(p, 76, get(p, 76) + 1), "index stream"),
                damage("index size smaller than the stream gives", p -> word(p, 76, get(p, 76) - 1), "index stream"),
                damage("index size more than any stream of its size", p -> word(p, 76, 0x7FFFFFF0), "cannot come"),
                damage("jar table past the inflated index", p -> word(p, 28, get(p, 76) / 32 + 1), "jar table"));
    }

    private static Arguments damage(String label, java.util.function.Function<byte[], byte[]> change,
            String message) {
        return Arguments.of(label, change, message);
    }

    private static byte[] word(byte[] payload, int offset, int value) {
        PayloadWriter.put(payload, offset, value);
        return payload;
    }

    private static int get(byte[] payload, int offset) {
        return PayloadWriter.get(payload, offset);
    }

    private static byte[] fill(byte[] payload, int from, int count, int value) {
        java.util.Arrays.fill(payload, from, from + count, (byte) value);
        return payload;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damages")
    void damagedIndexFailsInitializeWithAClearIOException(String label,
            java.util.function.Function<byte[], byte[]> change, String message) throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.mainClass = "app.Main";
        writer.jar("app.jar").fixture("app.Main").fixture("app.Helper").add("a.txt", "a");
        writer.dictionary = writer.jars.get(0).contents.get(1);  // the blocks refer to it
        byte[] payload = writer.bytes();
        byte[] damaged = change.apply(payload);
        if (damaged == null) {
            damaged = java.util.Arrays.copyOf(payload, 40);
        }
        ByteBuffer buffer = PayloadWriter.direct(damaged);
        IOException failure = assertThrows(IOException.class, () -> Booted.load(buffer, null, null));
        assertTrue(failure.getMessage().contains(message), failure.getMessage());
        assertTrue(failure.getMessage().startsWith("The application payload"), failure.getMessage());
    }

    @Test
    void blocksReadWithoutTheirDictionaryFailAsDamaged() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.mainClass = "app.Main";
        writer.jar("app.jar").fixture("app.Main").add("a.txt", text(2000));
        writer.dictionary = text(2000);
        byte[] payload = writer.bytes();
        PayloadWriter.put(payload, 84, 0);  // the header no longer names the dictionary the blocks refer to
        ClassNotFoundException failure = assertThrows(ClassNotFoundException.class,
                () -> Booted.load(PayloadWriter.direct(payload), null, null));
        assertInstanceOf(IOException.class, failure.getCause());
        assertTrue(failure.getCause().getMessage().contains("block 0 is not valid deflate data"),
                failure.getCause().getMessage());
    }

    @Test
    void aBlockClaimingMoreThanDeflateCanGiveIsDamage() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 4096;
        writer.jar("app.jar").add("a.txt", text(8192));
        byte[] payload = writer.bytes();
        // Block 0 shrunk to one compressed byte: 4,096 bytes cannot come from it.
        PayloadWriter.put(payload, writer.blockTable + 4, PayloadWriter.get(payload, writer.blockTable) + 1);
        Object read = open(PayloadWriter.direct(payload));
        IOException failure = assertThrows(IOException.class, () -> bytesOf(read, "a.txt"));
        assertTrue(failure.getMessage().contains("block 0 claims more bytes than its 1 compressed bytes can give"),
                failure.getMessage());
    }

    @Test
    void indexChunksAreInflatedWhenFirstReadAndADamagedOneIsToldThen() throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.indexChunkSize = 128;
        writer.mainClass = "app.Main";
        PayloadWriter.Jar jar = writer.jar("app.jar").fixture("app.Main").fixture("app.Helper");
        for (int i = 0; i < 200; i++) {
            jar.add("r/" + i, String.valueOf(i));
        }
        byte[] payload = writer.bytes();
        // The chunk that holds the entry record of "r/100" (entry 102), damaged.
        int chunk = (writer.entryTable + 102 * 28) / 128;
        int from = PayloadWriter.get(payload, writer.chunkTable + chunk * 4);
        int to = PayloadWriter.get(payload, writer.chunkTable + (chunk + 1) * 4);
        java.util.Arrays.fill(payload, from, to, (byte) 0xFF);
        // Opened, the main class loaded and another name read: none of that reads in the damaged chunk.
        ClassLoader loader = Booted.load(PayloadWriter.direct(payload), null, null);
        assertEquals("7", new String(readAll(loader, "r/7")), "a name whose chunks are sound");
        Object read = open(PayloadWriter.direct(payload));
        IOException failure = assertThrows(IOException.class, () -> Bootstrap.call(read, "first", "r/100"));
        assertTrue(failure.getMessage().contains("index chunk " + chunk + " is not valid deflate data"),
                failure.getMessage());
    }

    /** Payload of three jars sharing the name "a.txt", and index damages found on use. */
    private static PayloadWriter shared() {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 64;
        writer.jar("0.jar").add("a.txt", "zero").add("b.txt", PayloadReadTest.text(500));
        writer.jar("1.jar").add("a.txt", "one");
        writer.jar("2.jar").add("a.txt", "two");
        return writer;
    }

    @Test
    void loopingEntryChainFailsInsteadOfLoopingForever() throws Throwable {
        PayloadWriter writer = shared();
        int third = 3;
        writer.indexChange = index -> PayloadWriter.put(index, writer.entryTable + (third * 7 + 6) * 4, 0);
        byte[] payload = writer.bytes();
        ClassLoader loader = Booted.load(PayloadWriter.direct(payload), null, null);
        IOException failure = assertThrows(IOException.class, () -> loader.getResources("a.txt"));
        assertTrue(failure.getMessage().contains("entry chain"), failure.getMessage());
        try (InputStream in = new URL("quorvel://2/a.txt").openStream()) {
            assertEquals("two", new String(in.readAllBytes()), "a walk that stops before the bad link");
        }
        assertEquals("quorvel://0/0.jar!/a.txt", loader.getResource("a.txt").toString(), "the first is still found");
    }

    @Test
    void fullHashTableWithoutTheNameEndsTheSearch() throws Throwable {
        PayloadWriter writer = shared();
        writer.indexChange = index -> {
            for (int slot = 0; slot < writer.slots; slot++) {
                PayloadWriter.put(index, writer.hashTable + slot * 4, 1);
            }
        };
        byte[] payload = writer.bytes();
        ClassLoader loader = Booted.load(PayloadWriter.direct(payload), null, null);
        assertNull(loader.getResource("a.txt"), "every slot probed once, no name matches");
        assertEquals("quorvel://0/0.jar!/b.txt", loader.getResource("b.txt").toString());
    }

    static Stream<Arguments> damagesFoundOnUse() {
        return Stream.of(
                Arguments.of("hash slot names no entry", (Consumer<int[]>) w -> w[0] = 0, "hash slot"),
                Arguments.of("entry data past the stream", (Consumer<int[]>) w -> w[1] = 0, "data of entry"),
                Arguments.of("entry names a missing jar", (Consumer<int[]>) w -> w[2] = 0, "names jar"),
                Arguments.of("block outside the payload", (Consumer<int[]>) w -> w[3] = 0, "lies outside"),
                Arguments.of("block not deflate data", (Consumer<int[]>) w -> w[4] = 0, "deflate"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damagesFoundOnUse")
    void damageFoundOnUseIsAnIOExceptionOfTheRead(String label, Consumer<int[]> which, String message)
            throws Throwable {
        PayloadWriter writer = shared();
        int[] pick = {-1, -1, -1, -1, -1};
        which.accept(pick);
        writer.indexChange = index -> {
            if (pick[0] == 0) {
                for (int slot = 0; slot < writer.slots; slot++) {
                    PayloadWriter.put(index, writer.hashTable + slot * 4, 1000);
                }
            }
            if (pick[1] == 0) {
                PayloadWriter.put(index, writer.entryTable + (1 * 7 + 5) * 4, 1 << 20);
            }
            if (pick[2] == 0) {
                PayloadWriter.put(index, writer.entryTable + (1 * 7 + 2) * 4, 9);
            }
        };
        byte[] payload = writer.bytes();
        if (pick[3] == 0) {
            PayloadWriter.put(payload, writer.blockTable + 1 * 4, payload.length + 100);
        }
        if (pick[4] == 0) {
            int start = PayloadWriter.get(payload, writer.blockTable + 4);
            int end = PayloadWriter.get(payload, writer.blockTable + 8);
            assertTrue(end - start < 64, "block 1 is compressed");
            for (int i = start; i < end; i++) {
                payload[i] = (byte) 0xFF;
            }
        }
        ClassLoader loader = Booted.load(PayloadWriter.direct(payload), null, null);
        IOException failure = assertThrows(IOException.class, () -> {
            try (InputStream in = new URL("quorvel://0/b.txt").openStream()) {
                in.readAllBytes();
            }
        });
        assertTrue(failure.getMessage().contains(message), failure.getMessage());
        ClassNotFoundException missing = assertThrows(ClassNotFoundException.class, () -> loader.loadClass("b"));
        if (pick[0] == 0) {
            assertInstanceOf(IOException.class, missing.getCause(), "the damage is the cause");
        }
    }

    static Stream<Arguments> damagedClasses() {
        return Stream.of(
                Arguments.of("its block lies outside the payload", 0, "app/Helper.class of lib/b.jar cannot be read",
                        "block 2 lies outside"),
                Arguments.of("its data runs past the stream", 1, "app/Helper.class of lib/b.jar cannot be read",
                        "data of entry 2"),
                Arguments.of("no hash slot names an entry", 2, "app/Helper.class cannot be found in its index",
                        "hash slot"));
    }

    /** Damage met only when a class is read is said to be damage, not an absent class. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("damagedClasses")
    void damageMetWhenAClassIsReadNamesTheEntryAndItsJar(String label, int kind, String where, String damage)
            throws Throwable {
        PayloadWriter writer = new PayloadWriter();
        writer.blockSize = 256;
        writer.jar("app.jar").add("a.txt", "a");
        writer.jar("lib/b.jar").add("pad.txt", text(600)).fixture("app.Helper");  // entry 2, from block 2 on
        writer.indexChange = index -> {
            if (kind == 1) {
                PayloadWriter.put(index, writer.entryTable + (2 * 7 + 5) * 4, 1 << 20);
            }
            if (kind == 2) {
                for (int slot = 0; slot < writer.slots; slot++) {
                    PayloadWriter.put(index, writer.hashTable + slot * 4, 1000);
                }
            }
        };
        byte[] payload = writer.bytes();
        if (kind == 0) {
            PayloadWriter.put(payload, writer.blockTable + 2 * 4, payload.length + 100);
        }
        ClassLoader loader = Booted.load(PayloadWriter.direct(payload), null, null);
        ClassNotFoundException failure = assertThrows(ClassNotFoundException.class,
                () -> loader.loadClass("app.Helper"));
        assertEquals("app.Helper: this executable is damaged: " + where, failure.getMessage());
        assertInstanceOf(IOException.class, failure.getCause());
        assertTrue(failure.getCause().getMessage().contains(damage), failure.getCause().getMessage());
    }
}
