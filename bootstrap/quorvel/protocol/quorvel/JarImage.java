package quorvel.protocol.quorvel;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.util.Locale;
import java.util.zip.CRC32;

/**
 * One jar of the payload as the bytes of a JAR file, made as they are read: its entries in the
 * jar's own order, each stored (not compressed) with its CRC and sizes in its local header, so
 * that a JarInputStream reads it forward and a JarFile opens it; then the central directory,
 * with the ZIP64 end records when the jar has more than 65535 entries. Names are UTF-8 (flag bit
 * 11); every time stamp is 1980-01-01 00:00, so that the same payload always gives the same bytes.
 * The manifest of an unsigned jar leaves out its Class-Path attribute: the builder has put what
 * it names on the class path already (or warned that it is missing), so a loader over the image
 * reads nothing from where it pointed on the build machine; a signed jar's manifest is kept whole,
 * since its signature covers it. The bytes of one entry are held while its part is read; nothing
 * is written anywhere.
 */
public final class JarImage extends InputStream {
    private static final int LOCAL = 0x04034b50;
    private static final int CENTRAL = 0x02014b50;
    private static final int END = 0x06054b50;
    private static final int END64 = 0x06064b50;
    private static final int LOCATOR64 = 0x07064b50;
    private static final int UTF8_NAMES = 0x0800;
    private static final int DOS_DATE = (1 << 5) | 1;
    private static final int DIRECTORY_ATTRIBUTE = 0x10;

    private final Payload payload;
    private final int jar;
    private final int first;
    private final int count;

    /** Per entry: its local header's offset, CRC and length, kept for the central directory. */
    private final long[] offsets;
    private final int[] crcs;
    private final int[] lengths;
    private final byte[][] names;

    private final int manifest;
    /** The manifest's bytes without its Class-Path, or null to take the entry as it is. */
    private final byte[] manifestBytes;

    /** The next entry to emit; count for the central directory, count + 1 at the end. */
    private int next;
    private long written;
    private byte[] head = new byte[0];
    private int headAt;
    private ByteBuffer body;

    /** The image of jar of the payload. Throws IOException when the index is damaged. */
    public JarImage(Payload payload, int jar) throws IOException {
        this.payload = payload;
        this.jar = jar;
        first = payload.jarFirstEntry(jar);
        count = payload.jarEntries(jar);
        offsets = new long[count];
        crcs = new int[count];
        lengths = new int[count];
        names = new byte[count][];
        manifest = payload.manifest(jar);
        manifestBytes = manifestWithoutClassPath(payload, jar);
    }

    /**
     * The bytes of the jar's manifest without the Class-Path attribute of its main section (and
     * the continuation lines of it); null when the jar has no manifest, none with a Class-Path,
     * or signature files (META-INF/NAME.SF). Throws IOException when the payload is damaged.
     */
    static byte[] manifestWithoutClassPath(Payload payload, int jar) throws IOException {
        int entry = payload.manifest(jar);
        if (entry == Payload.NONE) {
            return null;
        }
        int first = payload.jarFirstEntry(jar);
        int count = payload.jarEntries(jar);
        for (int i = first; i < first + count; i++) {
            String name = payload.entryName(i).toUpperCase(Locale.ENGLISH);
            if (name.startsWith("META-INF/") && name.endsWith(".SF") && name.indexOf('/', 9) < 0) {
                return null;
            }
        }
        ByteBuffer bytes = payload.bytes(entry);
        byte[] text = new byte[bytes.remaining()];
        bytes.duplicate().get(text);
        ByteArrayOutputStream kept = new ByteArrayOutputStream(text.length);
        boolean removed = false;
        boolean skipping = false;
        int at = 0;
        while (at < text.length) {
            int end = at;
            while (end < text.length && text[end] != '\r' && text[end] != '\n') {
                end++;
            }
            int next = end;
            if (next < text.length && text[next] == '\r') {
                next++;
            }
            if (next < text.length && text[next] == '\n' && (next == end || text[end] == '\r')) {
                next++;
            }
            if (end == at) {
                kept.write(text, at, text.length - at);  // the main section ends here
                break;
            }
            skipping = text[at] == ' ' ? skipping : startsWithClassPath(text, at, end);
            if (skipping) {
                removed = true;
            } else {
                kept.write(text, at, next - at);
            }
            at = next;
        }
        return removed ? kept.toByteArray() : null;
    }

    private static boolean startsWithClassPath(byte[] text, int at, int end) {
        String key = "class-path:";
        if (end - at < key.length()) {
            return false;
        }
        for (int i = 0; i < key.length(); i++) {
            if (Character.toLowerCase((char) text[at + i]) != key.charAt(i)) {
                return false;
            }
        }
        return true;
    }

    /** The file name that stands for the jar in URLs and in the cache: its own, ending in ".jar". */
    public static String fileName(Payload payload, int jar) throws IOException {
        String name = payload.jarName(jar).replace('\\', '/');
        while (name.endsWith("/")) {
            name = name.substring(0, name.length() - 1);
        }
        name = name.substring(name.lastIndexOf('/') + 1);
        if (name.length() == 0 || name.equals(".") || name.equals("..")) {
            name = "jar" + jar;
        }
        return name.toLowerCase(Locale.ENGLISH).endsWith(".jar") ? name : name + ".jar";
    }

    /** The number of bytes of the jar's image, found from its names alone. */
    public static long length(Payload payload, int jar) throws IOException {
        int first = payload.jarFirstEntry(jar);
        int count = payload.jarEntries(jar);
        int manifest = payload.manifest(jar);
        byte[] manifestBytes = manifestWithoutClassPath(payload, jar);
        long length = 22;
        for (int i = 0; i < count; i++) {
            int entry = first + i;
            int name = payload.entryName(entry).getBytes(Payload.UTF8).length;
            long data = entry == manifest && manifestBytes != null ? manifestBytes.length
                    : payload.isDirectory(entry) ? 0 : payload.entryLength(entry);
            length += 30 + 46 + 2L * name + data;
        }
        return count > 0xFFFF ? length + 56 + 20 : length;
    }

    public int read() throws IOException {
        byte[] one = new byte[1];
        return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
    }

    public int read(byte[] target, int at, int length) throws IOException {
        if (length == 0) {
            return 0;
        }
        while (true) {
            if (headAt < head.length) {
                int n = Math.min(length, head.length - headAt);
                System.arraycopy(head, headAt, target, at, n);
                headAt += n;
                return n;
            }
            if (body != null && body.hasRemaining()) {
                int n = Math.min(length, body.remaining());
                body.get(target, at, n);
                return n;
            }
            if (next > count) {
                return -1;
            }
            advance();
        }
    }

    /** Makes the next part current: an entry's local header and bytes, or the central directory. */
    private void advance() throws IOException {
        body = null;
        headAt = 0;
        if (next == count) {
            head = centralDirectory();
            next++;
            return;
        }
        int entry = first + next;
        byte[] name = payload.entryName(entry).getBytes(Payload.UTF8);
        ByteBuffer bytes = entry == manifest && manifestBytes != null ? ByteBuffer.wrap(manifestBytes)
                : payload.isDirectory(entry) ? ByteBuffer.wrap(new byte[0]) : payload.bytes(entry);
        CRC32 crc = new CRC32();
        update(crc, bytes.duplicate());
        offsets[next] = written;
        crcs[next] = (int) crc.getValue();
        lengths[next] = bytes.remaining();
        names[next] = name;
        head = localHeader(next);
        body = bytes;
        written += head.length + (long) lengths[next];
        next++;
    }

    /** The local header of entry i of the jar, its name, CRC and length known. */
    private byte[] localHeader(int i) {
        byte[] name = names[i];
        byte[] h = new byte[30 + name.length];
        int at = put(h, 0, LOCAL, 4);
        at = put(h, at, 10, 2);
        at = put(h, at, UTF8_NAMES, 2);
        at = put(h, at, 0, 4);
        at = put(h, at, DOS_DATE, 2);
        at = put(h, at, crcs[i], 4);
        at = put(h, at, lengths[i], 4);
        at = put(h, at, lengths[i], 4);
        at = put(h, at, name.length, 2);
        at = put(h, at, 0, 2);
        put(h, at, name);
        return h;
    }

    private static final int CHUNK = 65536;

    /**
     * Whether the file holds exactly the bytes of this image, read from its start: its length
     * first, then each entry's bytes (read from the payload into one buffer, never held whole),
     * its local header, and the central directory. Call it on an image not read from. Throws
     * IOException when the file cannot be read or the payload is damaged.
     */
    public boolean matches(RandomAccessFile file) throws IOException {
        if (file.length() != length(payload, jar)) {
            return false;
        }
        plan();
        return matchesPiece(payload, file, 0, count) && matchesDirectory(file);
    }

    /**
     * Lays the image out from the index alone: each entry's name, length and the offset of its
     * local header; the CRCs are found as the pieces are checked. Call it once, before the
     * pieces, on an image not read from.
     */
    public void plan() throws IOException {
        long at = 0;
        for (int i = 0; i < count; i++) {
            int entry = first + i;
            names[i] = payload.entryName(entry).getBytes(Payload.UTF8);
            lengths[i] = entry == manifest && manifestBytes != null ? manifestBytes.length
                    : payload.isDirectory(entry) ? 0 : payload.entryLength(entry);
            offsets[i] = at;
            at += 30 + names[i].length + (long) lengths[i];
        }
        written = at;
    }

    /** The number of entries of the jar. */
    public int entries() {
        return count;
    }

    /** The end of the piece from entry from on that holds at least bytes of entry data (or the rest). */
    public int pieceEnd(int from, long bytes) {
        long data = 0;
        int end = from;
        while (end < count && data < bytes) {
            data += lengths[end++];
        }
        return Math.max(end, Math.min(count, from + 1));
    }

    /**
     * Whether the file holds the planned image's entries from up to end (their bytes and local
     * headers), their bytes read through view (a view of the same payload, of the calling
     * thread's own); fills their CRCs for the central directory. Pieces of one image may be
     * checked on several threads at once, each with a file handle of its own.
     */
    public boolean matchesPiece(Payload view, RandomAccessFile file, int from, int end) throws IOException {
        byte[] expected = new byte[CHUNK];
        byte[] found = new byte[CHUNK];
        for (int i = from; i < end; i++) {
            int entry = first + i;
            boolean replaced = entry == manifest && manifestBytes != null;
            long offset = replaced || lengths[i] == 0 ? 0 : view.entryOffset(entry);
            CRC32 crc = new CRC32();
            file.seek(offsets[i] + 30 + names[i].length);
            for (int done = 0; done < lengths[i];) {
                int n = Math.min(CHUNK, lengths[i] - done);
                if (replaced) {
                    System.arraycopy(manifestBytes, done, expected, 0, n);
                } else {
                    view.read(offset + done, expected, 0, n);
                }
                if (!sameAsFile(file, expected, found, n)) {
                    return false;
                }
                crc.update(expected, 0, n);
                done += n;
            }
            crcs[i] = (int) crc.getValue();
            file.seek(offsets[i]);
            if (!sameAsFile(file, localHeader(i), found)) {
                return false;
            }
        }
        return true;
    }

    /** Whether the file ends in the planned image's central directory, every piece checked. */
    public boolean matchesDirectory(RandomAccessFile file) throws IOException {
        long at = written;
        if (file.length() != length(payload, jar)) {
            return false;
        }
        file.seek(at);
        boolean same = sameAsFile(file, centralDirectory(), new byte[CHUNK]);
        written = at;
        return same;
    }

    /** Whether the file's next bytes are these, read through the buffer in pieces of its size. */
    private static boolean sameAsFile(RandomAccessFile file, byte[] bytes, byte[] buffer) throws IOException {
        for (int done = 0; done < bytes.length;) {
            int n = Math.min(buffer.length, bytes.length - done);
            file.readFully(buffer, 0, n);
            if (!ByteBuffer.wrap(bytes, done, n).equals(ByteBuffer.wrap(buffer, 0, n))) {
                return false;
            }
            done += n;
        }
        return true;
    }

    /** Whether the file's next n bytes are the first n of expected (ByteBuffer.equals is vectorised). */
    private static boolean sameAsFile(RandomAccessFile file, byte[] expected, byte[] buffer, int n)
            throws IOException {
        file.readFully(buffer, 0, n);
        return ByteBuffer.wrap(expected, 0, n).equals(ByteBuffer.wrap(buffer, 0, n));
    }

    /** Adds the buffer's bytes to the CRC (through an array: runtimes before 8 take no buffer). */
    private static void update(CRC32 crc, ByteBuffer bytes) {
        if (bytes.hasArray()) {
            crc.update(bytes.array(), bytes.arrayOffset() + bytes.position(), bytes.remaining());
            return;
        }
        byte[] chunk = new byte[Math.min(bytes.remaining(), 65536)];
        while (bytes.hasRemaining()) {
            int n = Math.min(chunk.length, bytes.remaining());
            bytes.get(chunk, 0, n);
            crc.update(chunk, 0, n);
        }
    }

    private byte[] centralDirectory() {
        int size = 0;
        for (int i = 0; i < count; i++) {
            size += 46 + names[i].length;
        }
        boolean zip64 = count > 0xFFFF;
        byte[] d = new byte[size + 22 + (zip64 ? 56 + 20 : 0)];
        int at = 0;
        for (int i = 0; i < count; i++) {
            boolean directory = names[i].length > 0 && names[i][names[i].length - 1] == '/';
            at = put(d, at, CENTRAL, 4);
            at = put(d, at, 20, 2);
            at = put(d, at, 10, 2);
            at = put(d, at, UTF8_NAMES, 2);
            at = put(d, at, 0, 4);
            at = put(d, at, DOS_DATE, 2);
            at = put(d, at, crcs[i], 4);
            at = put(d, at, lengths[i], 4);
            at = put(d, at, lengths[i], 4);
            at = put(d, at, names[i].length, 2);
            at = put(d, at, 0, 8);
            at = put(d, at, directory ? DIRECTORY_ATTRIBUTE : 0, 4);
            at = put(d, at, offsets[i], 4);
            at = put(d, at, names[i]);
        }
        long directoryAt = written;
        if (zip64) {
            at = put(d, at, END64, 4);
            at = put(d, at, 44, 8);
            at = put(d, at, 45, 2);
            at = put(d, at, 45, 2);
            at = put(d, at, 0, 8);
            at = put(d, at, count, 8);
            at = put(d, at, count, 8);
            at = put(d, at, size, 8);
            at = put(d, at, directoryAt, 8);
            at = put(d, at, LOCATOR64, 4);
            at = put(d, at, 0, 4);
            at = put(d, at, directoryAt + size, 8);
            at = put(d, at, 1, 4);
        }
        int shortCount = zip64 ? 0xFFFF : count;
        at = put(d, at, END, 4);
        at = put(d, at, 0, 4);
        at = put(d, at, shortCount, 2);
        at = put(d, at, shortCount, 2);
        at = put(d, at, size, 4);
        at = put(d, at, zip64 ? 0xFFFFFFFFL : directoryAt, 4);
        put(d, at, 0, 2);
        written += d.length;
        return d;
    }

    /** Puts the low bytes of value at at, little-endian; returns the offset after them. */
    private static int put(byte[] record, int at, long value, int bytes) {
        for (int i = 0; i < bytes; i++) {
            record[at + i] = (byte) (value >>> (8 * i));
        }
        return at + bytes;
    }

    private static int put(byte[] record, int at, byte[] bytes) {
        System.arraycopy(bytes, 0, record, at, bytes.length);
        return at + bytes.length;
    }
}
