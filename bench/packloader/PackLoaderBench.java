import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryPoolMXBean;
import java.lang.management.MemoryType;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.CRC32;
import java.util.zip.Deflater;
import java.util.zip.GZIPInputStream;
import java.util.zip.GZIPOutputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/**
 * Times PackLoader.initialize for an application of the usual shape (1,698 PNG pictures of about
 * 4 MB in the resources archive, a few hundred classes in the classes archive) against the time
 * merely to inflate the same two gzip streams, and reports the heap that initialize needs.
 * Arguments: the folder of the built bootstrap classes, the folder of the application's classes.
 */
public final class PackLoaderBench {
    private static final int PICTURES = 1698;
    private static final long PICTURE_BYTES = 4L * 1024 * 1024;
    private static final int WARM_UP = 10;
    private static final int RUNS = 21;

    /** A fresh loader holding the five bootstrap classes, as the boot loader holds them. */
    static final class Bootstrap extends ClassLoader {
        Bootstrap(Path folder) throws IOException {
            super(PackLoaderBench.class.getClassLoader());
            for (String name : new String[] {"URLConnection", "URLStreamHandler", "FileLogStream",
                    "UncaughtHandler", "PackLoader"}) {
                byte[] bytes = Files.readAllBytes(folder.resolve(name + ".class"));
                defineClass(name, bytes, 0, bytes.length);
            }
        }
    }

    public static void main(String[] arguments) throws Exception {
        Path bootstrapFolder = Paths.get(arguments[0]);
        Path classFolder = Paths.get(arguments[1]);
        boolean heapOnly = arguments.length > 2 && arguments[2].equals("heap");

        byte[] pictures = picturesJar();
        byte[] resources = gzip(pictures);
        byte[] classes = gzip(classesJar(classFolder));
        if (heapOnly) {
            initializeOnce(bootstrapFolder, classes, resources);
            long[] heap = heapOfOneRun(bootstrapFolder, classes, resources);
            System.out.printf("peak heap during initialize:   %8.1f MB above the baseline (%s)%n",
                    heap[0] / 1048576.0, ManagementFactory.getGarbageCollectorMXBeans().get(0).getName());
            System.out.printf("allocated during initialize:   %8.1f MB%n", heap[2] / 1048576.0);
            System.out.printf("retained after initialize:     %8.1f MB (tables and classes)%n", heap[1] / 1048576.0);
            return;
        }
        System.out.printf("resources archive: %d pictures, %,d bytes (%,d bytes gzip)%n", PICTURES,
                pictureBytes, resources.length);
        System.out.printf("classes archive:   %d classes, %,d bytes gzip%n", classCount, classes.length);

        for (int i = 0; i < WARM_UP; i++) {
            initializeOnce(bootstrapFolder, classes, resources);
            inflateOnce(classes, resources);
        }
        long[] loader = new long[RUNS];
        long[] floor = new long[RUNS];
        for (int i = 0; i < RUNS; i++) {
            loader[i] = initializeOnce(bootstrapFolder, classes, resources);
            floor[i] = inflateOnce(classes, resources);
        }
        double loaderMs = median(loader) / 1e6;
        double floorMs = median(floor) / 1e6;
        System.out.printf("initialize (median of %d):     %8.2f ms%n", RUNS, loaderMs);
        System.out.printf("inflate only (median of %d):   %8.2f ms%n", RUNS, floorMs);
        System.out.printf("ratio initialize / inflate:    %8.2f (goal 1.5 or less)%n", loaderMs / floorMs);
        System.out.printf("payload inflated:              %8.1f MB%n", inflatedBytes / 1048576.0);
    }

    private static int classCount;
    private static long pictureBytes;
    private static long inflatedBytes;
    private static Object keep;
    private static Bootstrap shared;

    /**
     * Returns the nanoseconds of one new PackLoader's initialize. The bootstrap classes are
     * defined once, so that their code warms up like the class library's; each run has a new
     * PackLoader and so defines the application's classes anew.
     */
    private static long initializeOnce(Path folder, byte[] classes, byte[] resources) throws Exception {
        if (shared == null) {
            shared = new Bootstrap(folder);
        }
        Bootstrap bootstrap = shared;
        Class<?> type = Class.forName("PackLoader", true, bootstrap);
        Object loader = type.getConstructor().newInstance();
        java.lang.reflect.Method initialize = type.getMethod("initialize",
                byte[].class, byte[].class, byte[].class, byte[].class);
        ClassLoader context = Thread.currentThread().getContextClassLoader();
        long start = System.nanoTime();
        Object main = initialize.invoke(loader, classes, resources, null, null);
        long time = System.nanoTime() - start;
        Thread.currentThread().setContextClassLoader(context);
        if (main == null || !((Class<?>) main).getName().equals("app.Main")) {
            throw new IllegalStateException("no main class: " + main);
        }
        keep = main;
        return time;
    }

    /** Returns the nanoseconds to inflate both gzip streams into a 65,536-byte buffer. */
    private static long inflateOnce(byte[] classes, byte[] resources) throws IOException {
        byte[] buffer = new byte[65536];
        long start = System.nanoTime();
        long total = 0;
        for (byte[] archive : new byte[][] {resources, classes}) {
            try (InputStream in = new GZIPInputStream(new java.io.ByteArrayInputStream(archive), 65536)) {
                int read;
                while ((read = in.read(buffer, 0, buffer.length)) >= 0) {
                    total += read;
                }
            }
        }
        long time = System.nanoTime() - start;
        inflatedBytes = total;
        return time;
    }

    /**
     * Returns the peak heap above the baseline during one initialize (the sum of the heap pools'
     * peaks), what stays after it, and the bytes that the thread allocated meanwhile.
     */
    private static long[] heapOfOneRun(Path folder, byte[] classes, byte[] resources) throws Exception {
        keep = null;
        List<MemoryPoolMXBean> pools = ManagementFactory.getMemoryPoolMXBeans().stream()
                .filter(pool -> pool.getType() == MemoryType.HEAP).collect(Collectors.toList());
        System.gc();
        long baseline = used(pools, false);
        pools.forEach(MemoryPoolMXBean::resetPeakUsage);
        com.sun.management.ThreadMXBean threads =
                (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        long allocatedBefore = threads.getCurrentThreadAllocatedBytes();
        Bootstrap bootstrap = new Bootstrap(folder);
        Class<?> type = Class.forName("PackLoader", true, bootstrap);
        Object loader = type.getConstructor().newInstance();
        ClassLoader context = Thread.currentThread().getContextClassLoader();
        Object main = type.getMethod("initialize", byte[].class, byte[].class, byte[].class, byte[].class)
                .invoke(loader, classes, resources, null, null);
        long peak = used(pools, true);
        long allocated = threads.getCurrentThreadAllocatedBytes() - allocatedBefore;
        Thread.currentThread().setContextClassLoader(context);
        System.gc();
        long retained = used(pools, false);
        keep = new Object[] {main, loader};
        return new long[] {peak - baseline, retained - baseline, allocated};
    }

    private static long used(List<MemoryPoolMXBean> pools, boolean peak) {
        long sum = 0;
        for (MemoryPoolMXBean pool : pools) {
            sum += peak ? pool.getPeakUsage().getUsed() : pool.getUsage().getUsed();
        }
        return sum;
    }

    private static double median(long[] values) {
        long[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    /** The pictures as a stored JAR: PNG files whose picture data is deflated, as real ones are. */
    private static byte[] picturesJar() throws IOException {
        Random random = new Random(4);
        List<String> names = new ArrayList<>();
        List<byte[]> contents = new ArrayList<>();
        long mean = PICTURE_BYTES / PICTURES;
        for (int i = 0; i < PICTURES; i++) {
            int size = (int) Math.max(200, mean / 2 + random.nextInt((int) mean));
            names.add(String.format("images/%s/picture%04d.png", new String[] {"icons", "tiles", "cards"}[i % 3], i));
            contents.add(png(random, size));
            pictureBytes += contents.get(i).length;
        }
        return storedZip(names, contents);
    }

    /** A PNG of about the given size: signature, IHDR, an IDAT of deflated noisy rows, IEND. */
    private static byte[] png(Random random, int size) throws IOException {
        int width = 32;
        byte[] raw = new byte[size * 3 / 2];
        for (int i = 0; i < raw.length; i++) {
            raw[i] = (byte) (random.nextInt(4) == 0 ? random.nextInt(256) : (i % (width * 4 + 1)) / 3);
        }
        Deflater deflater = new Deflater(9);
        deflater.setInput(raw);
        deflater.finish();
        byte[] data = new byte[raw.length + 64];
        int length = deflater.deflate(data);
        deflater.end();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        int height = raw.length / (width * 4 + 1);
        chunk(out, "IHDR", new byte[] {0, 0, 0, (byte) width, 0, 0, (byte) (height >> 8), (byte) height, 8, 6, 0, 0, 0});
        chunk(out, "IDAT", Arrays.copyOf(data, length));
        chunk(out, "IEND", new byte[0]);
        return out.toByteArray();
    }

    private static void chunk(ByteArrayOutputStream out, String type, byte[] data) throws IOException {
        int32be(out, data.length);
        byte[] name = type.getBytes(StandardCharsets.US_ASCII);
        out.write(name);
        out.write(data);
        CRC32 crc = new CRC32();
        crc.update(name);
        crc.update(data);
        int32be(out, (int) crc.getValue());
    }

    /** The application's classes as a stored JAR, the manifest first. */
    private static byte[] classesJar(Path folder) throws IOException {
        List<String> names = new ArrayList<>();
        List<byte[]> contents = new ArrayList<>();
        names.add("META-INF/MANIFEST.MF");
        contents.add("Manifest-Version: 1.0\r\nCreated-By: bench\r\nMain-Class: app.Main\r\n\r\n"
                .getBytes(StandardCharsets.US_ASCII));
        List<Path> files;
        try (Stream<Path> walk = Files.walk(folder)) {
            files = walk.filter(p -> p.toString().endsWith(".class")).sorted().collect(Collectors.toList());
        }
        for (Path file : files) {
            names.add(folder.relativize(file).toString().replace('\\', '/'));
            contents.add(Files.readAllBytes(file));
        }
        classCount = files.size();
        return storedZip(names, contents);
    }

    /** Stored entries with UTF-8 names, the first carrying the JAR marker (0xCAFE, length 0). */
    private static byte[] storedZip(List<String> names, List<byte[]> contents) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (ZipOutputStream zip = new ZipOutputStream(out, StandardCharsets.UTF_8)) {
            zip.setMethod(ZipOutputStream.STORED);
            for (int i = 0; i < names.size(); i++) {
                byte[] content = contents.get(i);
                CRC32 crc = new CRC32();
                crc.update(content);
                ZipEntry entry = new ZipEntry(names.get(i));
                entry.setSize(content.length);
                entry.setCompressedSize(content.length);
                entry.setCrc(crc.getValue());
                if (i == 0) entry.setExtra(new byte[] {(byte) 0xFE, (byte) 0xCA, 0, 0});
                zip.putNextEntry(entry);
                zip.write(content);
                zip.closeEntry();
            }
        }
        return out.toByteArray();
    }

    /** A gzip stream at the strongest level, with no optional header fields. */
    private static byte[] gzip(byte[] content) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (GZIPOutputStream gzip = new GZIPOutputStream(out, 65536) {
            {
                def.setLevel(Deflater.BEST_COMPRESSION);
            }
        }) {
            gzip.write(content);
        }
        return out.toByteArray();
    }


    private static void int32be(ByteArrayOutputStream out, int value) {
        out.write(value >>> 24);
        out.write(value >>> 16);
        out.write(value >>> 8);
        out.write(value);
    }
}
