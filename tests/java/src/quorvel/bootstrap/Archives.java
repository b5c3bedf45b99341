package quorvel.bootstrap;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.CRC32;
import java.util.zip.GZIPOutputStream;

/**
 * Builds payload archives as the builder writes them: a ZIP of stored entries (UTF-8 names, the
 * first with the JAR marker extra field) inside a gzip stream. Entries are kept in the order
 * given, so tests can place a manifest anywhere or repeat a name.
 */
final class Archives {
    private final List<String> names = new ArrayList<>();
    private final List<byte[]> contents = new ArrayList<>();

    Archives add(String name, byte[] content) {
        names.add(name);
        contents.add(content);
        return this;
    }

    Archives add(String name, String content) {
        return add(name, content.getBytes(StandardCharsets.UTF_8));
    }

    /** A manifest entry with the given main class (none when null). */
    Archives manifest(String mainClass) {
        String text = "Manifest-Version: 1.0\r\nCreated-By: tests\r\n"
                + (mainClass == null ? "" : "Main-Class: " + mainClass + "\r\n") + "\r\n";
        return add("META-INF/MANIFEST.MF", text);
    }

    /** A compiled fixture class, stored under its class-file name. */
    Archives fixture(String className) throws IOException {
        String path = className.replace('.', '/') + ".class";
        return add(path, Files.readAllBytes(Bootstrap.fixtures().resolve(path)));
    }

    /** The entries as a stored ZIP, not compressed further. */
    byte[] zip() throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        writeZip(bytes);
        return bytes.toByteArray();
    }

    /** The entries as a stored ZIP in a gzip stream. */
    byte[] gzip() throws IOException {
        return gzip(zip());
    }

    static byte[] gzip(byte[] content) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try (GZIPOutputStream gzip = new GZIPOutputStream(bytes)) {
            gzip.write(content);
        }
        return bytes.toByteArray();
    }

    /**
     * Writes the ZIP by hand, because the class library's writer refuses a repeated name:
     * local headers with the data, then the central directory and its end record.
     */
    private void writeZip(ByteArrayOutputStream sink) throws IOException {
        ByteArrayOutputStream directory = new ByteArrayOutputStream();
        for (int i = 0; i < names.size(); i++) {
            byte[] name = names.get(i).getBytes(StandardCharsets.UTF_8);
            byte[] content = contents.get(i);
            byte[] extra = i == 0 ? new byte[] {(byte) 0xFE, (byte) 0xCA, 0, 0} : new byte[0];
            CRC32 crc = new CRC32();
            crc.update(content);
            int offset = sink.size();
            int32(sink, 0x04034b50);
            int16(sink, 10);
            int16(sink, 0x0800);
            int16(sink, 0);
            int32(sink, 0);
            int32(sink, (int) crc.getValue());
            int32(sink, content.length);
            int32(sink, content.length);
            int16(sink, name.length);
            int16(sink, extra.length);
            sink.write(name);
            sink.write(extra);
            sink.write(content);
            int32(directory, 0x02014b50);
            int16(directory, 20);
            int16(directory, 10);
            int16(directory, 0x0800);
            int16(directory, 0);
            int32(directory, 0);
            int32(directory, (int) crc.getValue());
            int32(directory, content.length);
            int32(directory, content.length);
            int16(directory, name.length);
            int16(directory, extra.length);
            int16(directory, 0);
            int16(directory, 0);
            int16(directory, 0);
            int32(directory, 0);
            int32(directory, offset);
            directory.write(name);
            directory.write(extra);
        }
        int start = sink.size();
        directory.writeTo(sink);
        int32(sink, 0x06054b50);
        int16(sink, 0);
        int16(sink, 0);
        int16(sink, names.size());
        int16(sink, names.size());
        int32(sink, directory.size());
        int32(sink, start);
        int16(sink, 0);
    }

    private static void int16(OutputStream out, int value) throws IOException {
        out.write(value);
        out.write(value >>> 8);
    }

    private static void int32(OutputStream out, int value) throws IOException {
        int16(out, value);
        int16(out, value >>> 16);
    }
}
