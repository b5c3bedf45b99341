package quorvel.bootstrap;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.zip.Deflater;

/**
 * Writes application payloads in the layout of launcher/format.h, written here from that
 * description alone, so that the tests check the loader against the layout and not against a
 * shared reading of it. Block size and compression are chosen by the test; after bytes() the
 * table offsets are known, so a test can damage any word of the payload on purpose, and
 * indexChange damages the index before it is deflated (its table offsets are known by then).
 * Writes format version 4 (the index in chunks of indexChunkSize, blocks deflated against the
 * preset dictionary when one is given) or, with version = 3 or 2, the layouts before it: the
 * index one stream, and with 2 no dictionary either.
 */
final class PayloadWriter {
    static final int HEADER_SIZE = 96;
    static final int HEADER_SIZE_3 = 88;
    static final int HEADER_SIZE_2 = 80;
    static final int NONE = -1;

    /** One class path element: a name, flags and its entries in order. */
    static final class Jar {
        final String name;
        int flags;
        final List<String> names = new ArrayList<>();
        final List<byte[]> contents = new ArrayList<>();

        Jar(String name) {
            this.name = name;
        }

        Jar add(String entry, byte[] content) {
            names.add(entry);
            contents.add(content);
            return this;
        }

        Jar add(String entry, String content) {
            return add(entry, content.getBytes(StandardCharsets.UTF_8));
        }

        /** A manifest of the given lines (each "Name: value", an empty one between sections). */
        Jar manifest(String... lines) {
            StringBuilder text = new StringBuilder("Manifest-Version: 1.0\r\n");
            for (String line : lines) {
                text.append(line).append("\r\n");
            }
            return add("META-INF/MANIFEST.MF", text.append("\r\n").toString());
        }

        /** A compiled fixture class under its class-file name (or another entry name). */
        Jar fixture(String className) throws IOException {
            return fixtureAs(className, className.replace('.', '/') + ".class");
        }

        Jar fixtureAs(String className, String entry) throws IOException {
            String path = className.replace('.', '/') + ".class";
            return add(entry, Files.readAllBytes(Bootstrap.fixtures().resolve(path)));
        }

        Jar multiRelease() {
            flags |= 1;
            return this;
        }
    }

    final List<Jar> jars = new ArrayList<>();
    int blockSize = 1 << 15;
    boolean compress = true;
    int version = 4;
    int indexChunkSize = 32768;
    /** Bytes after the header's known words, counted in its size, as a later writer may add (0xA5 each). */
    int headerExtra;
    /** The blocks' preset dictionary (version 3 only); null for none. */
    byte[] dictionary;
    String mainClass;
    /** Applied to the inflated index (jar, entry, hash tables, names) before it is deflated. */
    java.util.function.Consumer<byte[]> indexChange;

    /**
     * Offsets of the tables in the last bytes() result: the block table and the index stream in
     * the payload, the others in the inflated index.
     */
    int blockTable;
    int chunkTable;
    int dictionaryAt;
    int indexStream;
    int jarTable;
    int entryTable;
    int hashTable;
    int pool;
    int slots;

    Jar jar(String name) {
        Jar jar = new Jar(name);
        jars.add(jar);
        return jar;
    }

    static int fnv(byte[] bytes) {
        int hash = 0x811C9DC5;
        for (byte b : bytes) {
            hash = (hash ^ (b & 0xFF)) * 16777619;
        }
        return hash;
    }

    /** The payload's bytes. */
    byte[] bytes() throws IOException {
        ByteArrayOutputStream names = new ByteArrayOutputStream();
        ByteArrayOutputStream data = new ByteArrayOutputStream();
        List<int[]> entries = new ArrayList<>();
        List<int[]> jarRecords = new ArrayList<>();
        Map<String, Integer> lastOfName = new LinkedHashMap<>();
        Map<String, Integer> firstOfName = new LinkedHashMap<>();
        for (int j = 0; j < jars.size(); j++) {
            Jar jar = jars.get(j);
            byte[] jarName = jar.name.getBytes(StandardCharsets.UTF_8);
            int[] record = {names.size(), jarName.length, jar.flags, NONE, entries.size(), jar.names.size(), 0, 0};
            names.write(jarName);
            for (int i = 0; i < jar.names.size(); i++) {
                String name = jar.names.get(i);
                byte[] utf8 = name.getBytes(StandardCharsets.UTF_8);
                int index = entries.size();
                entries.add(new int[] {names.size(), utf8.length, j, name.endsWith("/") ? 1 : 0, data.size(),
                    jar.contents.get(i).length, NONE});
                names.write(utf8);
                data.write(jar.contents.get(i));
                if (name.equals("META-INF/MANIFEST.MF")) {
                    record[3] = index;
                }
                if ((jar.flags & 1) != 0 && name.startsWith("META-INF/versions/")) {
                    String rest = name.substring("META-INF/versions/".length());
                    int slash = rest.indexOf('/');
                    try {
                        int k = Integer.parseInt(rest.substring(0, slash));
                        if (k >= 9 && k < 64) {
                            record[k < 32 ? 6 : 7] |= 1 << (k & 31);
                        }
                    } catch (RuntimeException notAVersion) {
                        // An entry of another shape under versions/ is an ordinary entry.
                    }
                }
                Integer earlier = lastOfName.put(name, index);
                if (earlier != null) {
                    entries.get(earlier)[6] = index;
                } else {
                    firstOfName.put(name, index);
                }
            }
            jarRecords.add(record);
        }
        int mainOffset = 0;
        int mainLength = 0;
        if (mainClass != null) {
            byte[] utf8 = mainClass.getBytes(StandardCharsets.UTF_8);
            mainOffset = names.size();
            mainLength = utf8.length;
            names.write(utf8);
        }
        slots = 2;
        while (slots < 2 * firstOfName.size()) {
            slots *= 2;
        }
        int[] hash = new int[slots];
        java.util.Arrays.fill(hash, NONE);
        for (Map.Entry<String, Integer> name : firstOfName.entrySet()) {
            int slot = fnv(name.getKey().getBytes(StandardCharsets.UTF_8)) & (slots - 1);
            while (hash[slot] != NONE) {
                slot = (slot + 1) & (slots - 1);
            }
            hash[slot] = name.getValue();
        }
        byte[] stream = data.toByteArray();
        int blockCount = (stream.length + blockSize - 1) / blockSize;
        List<byte[]> blocks = new ArrayList<>();
        for (int b = 0; b < blockCount; b++) {
            int from = b * blockSize;
            int length = Math.min(blockSize, stream.length - from);
            byte[] block = java.util.Arrays.copyOfRange(stream, from, from + length);
            if (compress) {
                byte[] deflated = deflate(block, version >= 3 ? dictionary : null);
                if (deflated.length != block.length) {
                    block = deflated.length < block.length ? deflated : block;
                }
            }
            blocks.add(block);
        }
        jarTable = 0;
        entryTable = jarTable + jars.size() * 32;
        hashTable = entryTable + entries.size() * 28;
        pool = hashTable + slots * 4;
        ByteBuffer index = ByteBuffer.allocate(pool + names.size()).order(ByteOrder.LITTLE_ENDIAN);
        for (int j = 0; j < jarRecords.size(); j++) {
            for (int w = 0; w < 8; w++) {
                index.putInt(jarTable + (j * 8 + w) * 4, jarRecords.get(j)[w]);
            }
        }
        for (int e = 0; e < entries.size(); e++) {
            for (int w = 0; w < 7; w++) {
                index.putInt(entryTable + (e * 7 + w) * 4, entries.get(e)[w]);
            }
        }
        for (int s = 0; s < slots; s++) {
            index.putInt(hashTable + s * 4, hash[s]);
        }
        ((java.nio.Buffer) index).position(pool);
        index.put(names.toByteArray());
        if (indexChange != null) {
            indexChange.accept(index.array());
        }
        byte[] all = index.array();
        List<byte[]> chunks = new ArrayList<>();
        if (version == 4) {
            for (int at = 0; at < all.length; at += indexChunkSize) {
                chunks.add(deflate(java.util.Arrays.copyOfRange(all, at, Math.min(all.length, at + indexChunkSize))));
            }
        } else {
            chunks.add(deflate(all));
        }
        ByteArrayOutputStream joined = new ByteArrayOutputStream();
        for (byte[] chunk : chunks) {
            joined.write(chunk);
        }
        byte[] indexBytes = joined.toByteArray();
        byte[] preset = version >= 3 && dictionary != null ? dictionary : new byte[0];
        int known = version == 4 ? HEADER_SIZE : version == 3 ? HEADER_SIZE_3 : HEADER_SIZE_2;
        blockTable = known + headerExtra;
        chunkTable = blockTable + (blockCount + 1) * 4;
        dictionaryAt = chunkTable + (version == 4 ? (chunks.size() + 1) * 4 : 0);
        indexStream = dictionaryAt + preset.length;
        int dataStart = indexStream + indexBytes.length;
        int total = dataStart;
        for (byte[] block : blocks) {
            total += block.length;
        }
        ByteBuffer out = ByteBuffer.allocate(total).order(ByteOrder.LITTLE_ENDIAN);
        int[] header = {0x31505651, version, blockTable, blockSize, stream.length, blockCount, blockTable,
            jars.size(), jarTable, entries.size(), entryTable, slots, hashTable, pool, names.size(), mainOffset,
            mainLength, indexStream, indexBytes.length, index.capacity(), dictionaryAt, preset.length, indexChunkSize,
            chunkTable};
        for (int i = 0; i < known / 4; i++) {
            out.putInt(i * 4, header[i]);
        }
        for (int i = known; i < blockTable; i++) {
            out.put(i, (byte) 0xA5);
        }
        int at = dataStart;
        for (int b = 0; b < blockCount; b++) {
            out.putInt(blockTable + b * 4, at);
            at += blocks.get(b).length;
        }
        out.putInt(blockTable + blockCount * 4, at);
        if (version == 4) {
            int end = indexStream;
            out.putInt(chunkTable, end);
            for (int c = 0; c < chunks.size(); c++) {
                end += chunks.get(c).length;
                out.putInt(chunkTable + (c + 1) * 4, end);
            }
        }
        ((java.nio.Buffer) out).position(dictionaryAt);
        out.put(preset);
        out.put(indexBytes);
        for (byte[] block : blocks) {
            out.put(block);
        }
        return out.array();
    }

    /** The payload in a direct buffer, as the launcher hands over the executable's resource. */
    ByteBuffer direct() throws IOException {
        return direct(bytes());
    }

    static ByteBuffer direct(byte[] bytes) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(bytes.length);
        buffer.put(bytes);
        ((java.nio.Buffer) buffer).flip();
        return buffer;
    }

    static byte[] deflate(byte[] block) {
        return deflate(block, null);
    }

    /** Raw deflate of the bytes, against the preset dictionary when it is not null. */
    static byte[] deflate(byte[] block, byte[] dictionary) {
        Deflater deflater = new Deflater(6, true);
        if (dictionary != null) {
            deflater.setDictionary(dictionary);
        }
        deflater.setInput(block);
        deflater.finish();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] chunk = new byte[65536];
        while (!deflater.finished()) {
            out.write(chunk, 0, deflater.deflate(chunk));
        }
        deflater.end();
        return out.toByteArray();
    }

    /** Writes a little-endian word into the payload bytes. */
    static void put(byte[] payload, int offset, int value) {
        ByteBuffer.wrap(payload).order(ByteOrder.LITTLE_ENDIAN).putInt(offset, value);
    }

    static int get(byte[] payload, int offset) {
        return ByteBuffer.wrap(payload).order(ByteOrder.LITTLE_ENDIAN).getInt(offset);
    }
}
