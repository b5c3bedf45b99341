import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PushbackInputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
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
import quorvel.protocol.quorvel.Payload;

/**
 * The two archives of earlier versions (CLASSES_PACK_GZ: a gzip stream of a JAR or of a Pack200
 * archive; RESOURCES_GZ: a gzip stream of a JAR) read into a payload in memory, which the loader
 * then reads as it reads a carried payload. Everything the loader knows of those archives is
 * here, so that they can be dropped whole one day.
 */
public final class EarlierArchives {

    /** Size of the input buffer of each gzip reader. */
    private static final int GZIP_INPUT_SIZE = 65536;

    /** Block size of the payload made in memory (all blocks stored). */
    private static final int BLOCK_SIZE = 1 << 18;

    private static final String MANIFEST = "META-INF/MANIFEST.MF";

    private EarlierArchives() {
    }

    /** A stream of a buffer's bytes, over its array where it has one. */
    private static InputStream streamOf(ByteBuffer buffer) {
        if (buffer.hasArray()) {
            return new ByteArrayInputStream(buffer.array(), buffer.arrayOffset() + buffer.position(),
                    buffer.remaining());
        }
        return new EntryStream(buffer);
    }

    /**
     * Unpacks the two older archives into a payload of stored blocks: jar 0 the classes
     * archive (its leading manifest kept as its manifest entry, and naming the main class),
     * jar 1 the resources archive with the splash picture (under splashName, when both are
     * given); within a jar a later entry of a name replaces an earlier one. Throws IOException for a damaged archive, a Pack200
     * archive on a runtime without an unpacker, or more than 2 GiB of content.
     */
    public static ByteBuffer payload(ByteBuffer classesPackGz, ByteBuffer resourcesGz, String splashName,
            byte[] splashImage) throws IOException {
        Map<String, byte[]> resources = new LinkedHashMap<String, byte[]>();
        if (resourcesGz != null) {
            JarInputStream jar = new JarInputStream(gunzip(resourcesGz));
            readEntries(jar, resources);
            jar.close();
        }
        if (splashName != null && splashImage != null) {
            resources.put(splashName, splashImage);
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
     * (stored blocks need no dictionary): header, block table,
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
        int blockCount = (int) ((dataSize + BLOCK_SIZE - 1) / BLOCK_SIZE);
        int slots = 2;
        while (slots < 2 * entryCount) {
            slots *= 2;
        }
        int blockTable = Payload.HEADER_SIZE_2;
        int jarTable = 0;
        int entryTable = jarTable + jars.size() * Payload.JAR_WORDS * 4;
        int hashTable = entryTable + entryCount * Payload.ENTRY_WORDS * 4;
        int[] entryWords = new int[entryCount * Payload.ENTRY_WORDS];
        int[] jarWords = new int[jars.size() * Payload.JAR_WORDS];
        int[] hash = new int[slots];
        java.util.Arrays.fill(hash, Payload.NONE);
        Map<String, Integer> lastOfName = new java.util.HashMap<String, Integer>();
        int entry = 0;
        int dataOffset = 0;
        List<byte[]> contents = new ArrayList<byte[]>();
        for (int j = 0; j < jars.size(); j++) {
            byte[] jarName = jarNames[j].getBytes("UTF-8");
            jarWords[j * Payload.JAR_WORDS] = pool.size();
            jarWords[j * Payload.JAR_WORDS + 1] = jarName.length;
            pool.write(jarName);
            jarWords[j * Payload.JAR_WORDS + 3] = Payload.NONE;
            jarWords[j * Payload.JAR_WORDS + 4] = entry;
            jarWords[j * Payload.JAR_WORDS + 5] = jars.get(j).size();
            for (Iterator<Map.Entry<String, byte[]>> it = jars.get(j).entrySet().iterator(); it.hasNext();) {
                Map.Entry<String, byte[]> item = it.next();
                String name = item.getKey();
                byte[] utf8 = name.getBytes("UTF-8");
                int at = entry * Payload.ENTRY_WORDS;
                entryWords[at] = pool.size();
                entryWords[at + 1] = utf8.length;
                pool.write(utf8);
                entryWords[at + 2] = j;
                entryWords[at + 3] = name.endsWith("/") ? Payload.ENTRY_DIRECTORY : 0;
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
                    entryWords[earlier.intValue() * Payload.ENTRY_WORDS + 6] = entry;
                } else {
                    int slot = Payload.hash(utf8) & (slots - 1);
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
        int[] header = {Payload.MAGIC, Payload.VERSION_2, Payload.HEADER_SIZE_2, BLOCK_SIZE, (int) dataSize,
            blockCount, blockTable, jars.size(), jarTable, entryCount, entryTable, slots, hashTable,
            poolOffset, pool.size(), mainOffset, mainLength, streamAt, stream.length, index.capacity()};
        putWords(out, 0, header);
        for (int b = 0; b <= blockCount; b++) {
            out.putInt(blockTable + b * 4, dataStart + (int) Math.min((long) b * BLOCK_SIZE, dataSize));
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
