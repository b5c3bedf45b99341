import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.net.URL;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.zip.Adler32;
import java.util.zip.CRC32;
import java.util.zip.Checksum;
import quorvel.protocol.quorvel.JarImage;
import quorvel.protocol.quorvel.Payload;

/**
 * The application's class path as real JAR files, for applications whose libraries list the
 * class path instead of asking the loader: each jar of the payload is written, as JarImage makes
 * it, under LOCALAPPDATA\Quorvel\ClassPath\EXECUTABLE\CONTENT\, CONTENT standing for the
 * payload's bytes, so that each content of an executable has a folder of its own.
 *
 * A file is written whole to a temporary file of a name of its own and then renamed into place;
 * a rename that finds the file there (another start of the same content was faster) keeps that
 * one. Every file, found or just written, is checked byte for byte against the image the payload
 * makes before it is used (a just-written one is read back as well, on several threads), and one
 * that does not match is replaced. Each file is then held open for the life of the process, so that on Windows no
 * other start can delete or rename it while it is used. Folders of other contents of the same
 * executable are deleted as far as no running process holds their files.
 */
final class ClassPathFiles implements Runnable {
    /** The files this process uses, held open so that they stay as they were checked. */
    private static final List<RandomAccessFile> HELD = new ArrayList<RandomAccessFile>();

    private static final int COMPARE_CHUNK = 65536;
    private static final int ATTEMPTS = 3;
    private static final long STALE_TEMPORARY_MS = 60L * 60 * 1000;
    private static final String TEMPORARY_SUFFIX = ".tmp";
    private static final String[] DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
            "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
            "LPT9"};

    /**
     * The JAR files of the payload's class path in the user's cache, in class path order, each
     * checked against the payload and held open. Throws IOException saying which file or folder
     * could not be written, read or replaced; SecurityException when a security manager refuses.
     */
    static File[] prepare(Payload payload, ByteBuffer bytes) throws IOException {
        File base = cacheBase();
        File folder = new File(base, contentName(bytes));
        if (!folder.isDirectory() && !folder.mkdirs() && !folder.isDirectory()) {
            throw new IOException("the folder " + folder + " cannot be made");
        }
        String[] names = relativeNames(payload);
        File[] files = new File[names.length];
        for (int jar = 0; jar < names.length; jar++) {
            files[jar] = new File(folder, names[jar].replace('/', File.separatorChar));
        }
        RandomAccessFile[] held = new ClassPathFiles(payload, bytes, files).ensureAll();
        for (int jar = 0; jar < held.length; jar++) {
            HELD.add(held[jar]);
        }
        removeOthers(base, folder);
        return files;
    }

    // The work of one prepare, in rounds of two passes, each shared by up to MOST_THREADS
    // threads over views of the payload of their own (a view's block cache serves one thread at
    // a time). The first pass checks the files that are there with their image's length, in
    // pieces of about PIECE_BYTES of entry data, so that one large JAR is checked by several
    // threads at once; each such file is held open from before its check. The second replaces
    // each file that was missing or did not match, the largest first; the next round checks
    // what it wrote. After ATTEMPTS rounds a file that still does not match is a failure.
    private static final int MOST_THREADS = 8;
    private static final long PIECE_BYTES = 4L << 20;
    private final Payload payload;
    private final ByteBuffer bytes;
    private final File[] files;
    private final long[] lengths;
    private final JarImage[] images;
    private final boolean[] mismatched;
    /** Whether the jar's file was there when the round began. */
    private final boolean[] present;
    private final RandomAccessFile[] held;
    private final Throwable[] failures;
    /**
     * The pass's tasks: {jar, first entry, end entry} of a check, {jar, 1 when the file was there
     * and differs} of a replacement.
     */
    private int[][] tasks;
    private int next;

    private ClassPathFiles(Payload payload, ByteBuffer bytes, File[] files) throws IOException {
        this.payload = payload;
        this.bytes = bytes;
        this.files = files;
        lengths = new long[files.length];
        images = new JarImage[files.length];
        mismatched = new boolean[files.length];
        present = new boolean[files.length];
        held = new RandomAccessFile[files.length];
        failures = new Throwable[files.length];
        for (int jar = 0; jar < files.length; jar++) {
            lengths[jar] = JarImage.length(payload, jar);
        }
    }

    /**
     * Ensures every file; returns their open handles in class path order. Throws the failure of
     * the first jar (in class path order) that could not be written or still does not match,
     * the handles of the others closed.
     */
    private RandomAccessFile[] ensureAll() throws IOException {
        for (int round = 0;; round++) {
            List<int[]> checks = new ArrayList<int[]>();
            for (int jar = 0; jar < files.length; jar++) {
                if (held[jar] != null || failures[jar] != null) {
                    continue;
                }
                mismatched[jar] = false;
                images[jar] = null;
                present[jar] = files[jar].isFile();
                if (present[jar] && files[jar].length() == lengths[jar]) {
                    images[jar] = new JarImage(payload, jar);
                    images[jar].plan();
                    try {
                        held[jar] = new RandomAccessFile(files[jar], "r");
                    } catch (IOException unreadable) {
                        mismatched[jar] = true;
                        continue;
                    }
                    for (int from = 0, end; from < images[jar].entries(); from = end) {
                        end = images[jar].pieceEnd(from, PIECE_BYTES);
                        checks.add(new int[] {jar, from, end});
                    }
                }
            }
            runPass(checks.toArray(new int[checks.size()][]));
            List<int[]> replacements = new ArrayList<int[]>();
            for (int jar = 0; jar < files.length; jar++) {
                if (failures[jar] != null || (held[jar] != null && images[jar] == null)) {
                    continue;  // failed, or sound since an earlier round
                }
                boolean sound = false;
                if (images[jar] != null && !mismatched[jar]) {
                    try {
                        sound = images[jar].matchesDirectory(held[jar]);
                    } catch (IOException unreadable) {
                        sound = false;
                    }
                }
                images[jar] = null;
                if (sound) {
                    continue;
                }
                if (held[jar] != null) {
                    held[jar].close();
                    held[jar] = null;
                }
                if (round + 1 == ATTEMPTS) {
                    failures[jar] = new IOException("the file " + files[jar] + " still does not match the executable after "
                            + ATTEMPTS + " attempts to replace it (another program may hold it)");
                    continue;
                }
                int at = replacements.size();
                replacements.add(null);
                while (at > 0 && lengths[replacements.get(at - 1)[0]] < lengths[jar]) {
                    replacements.set(at, replacements.get(at - 1));
                    at--;
                }
                replacements.set(at, new int[] {jar, present[jar] ? 1 : 0});
            }
            if (replacements.isEmpty()) {
                break;
            }
            runPass(replacements.toArray(new int[replacements.size()][]));
        }
        for (int jar = 0; jar < files.length; jar++) {
            if (failures[jar] != null) {
                for (int other = 0; other < files.length; other++) {
                    if (held[other] != null) {
                        held[other].close();
                    }
                }
                if (failures[jar] instanceof IOException) {
                    throw (IOException) failures[jar];
                }
                IOException failure = new IOException(String.valueOf(failures[jar]));
                failure.initCause(failures[jar]);
                throw failure;
            }
        }
        return held;
    }

    /** Runs the tasks on up to MOST_THREADS threads, this one among them, and waits for them. */
    private void runPass(int[][] pass) {
        synchronized (this) {
            tasks = pass;
            next = 0;
        }
        int count = Math.min(pass.length, Math.min(MOST_THREADS, Runtime.getRuntime().availableProcessors()));
        Thread[] threads = new Thread[Math.max(0, count - 1)];
        for (int i = 0; i < threads.length; i++) {
            threads[i] = new Thread(this, "Quorvel class path files " + (i + 1));
            threads[i].setDaemon(true);
            threads[i].start();
        }
        run();
        boolean interrupted = false;
        for (int i = 0; i < threads.length; i++) {
            while (threads[i].isAlive()) {
                try {
                    threads[i].join();
                } catch (InterruptedException again) {
                    interrupted = true;
                }
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private synchronized int[] take() {
        return next < tasks.length ? tasks[next++] : null;
    }

    private synchronized void mismatch(int jar) {
        mismatched[jar] = true;
    }

    /**
     * One thread's part of a pass: the next task until none is left. A check that finds a
     * difference, or cannot read, marks its jar to be written again; a replacement that fails
     * is that jar's failure.
     */
    public void run() {
        Payload own = null;
        for (int[] task; (task = take()) != null;) {
            int jar = task[0];
            try {
                if (own == null) {
                    own = Payload.open(bytes);
                }
                if (task.length == 2) {
                    replace(files[jar], own, jar, task[1] == 1);
                } else {
                    RandomAccessFile file = new RandomAccessFile(files[jar], "r");
                    try {
                        if (!images[jar].matchesPiece(own, file, task[1], task[2])) {
                            mismatch(jar);
                        }
                    } finally {
                        file.close();
                    }
                }
            } catch (Throwable failure) {
                if (task.length == 2) {
                    failures[jar] = failure;
                } else {
                    mismatch(jar);
                }
            }
        }
    }

    /**
     * LOCALAPPDATA\Quorvel\ClassPath\NAME, NAME the executable's file name without ".exe"; the
     * user's home folder's AppData\Local stands for LOCALAPPDATA where it is not set.
     */
    static File cacheBase() throws IOException {
        String local = System.getenv("LOCALAPPDATA");
        File root;
        if (local != null && local.length() > 0) {
            root = new File(local);
        } else {
            String home = System.getProperty("user.home");
            if (home == null || home.length() == 0) {
                throw new IOException("neither LOCALAPPDATA nor the user's home folder is known");
            }
            root = new File(new File(home, "AppData"), "Local");
        }
        String name = System.getProperty("java.application.name");
        if (name == null || name.length() == 0) {
            name = "application";
        }
        if (name.toLowerCase(Locale.ENGLISH).endsWith(".exe")) {
            name = name.substring(0, name.length() - 4);
        }
        return new File(new File(new File(root, "Quorvel"), "ClassPath"), safe(name));
    }

    /** The name of the folder of one content: its size, CRC-32 and Adler-32, in hexadecimal. */
    static String contentName(ByteBuffer bytes) {
        CRC32 crc = new CRC32();
        Adler32 adler = new Adler32();
        ByteBuffer view = bytes.duplicate();
        byte[] chunk = new byte[COMPARE_CHUNK];
        long size = view.remaining();
        while (view.hasRemaining()) {
            int n = Math.min(chunk.length, view.remaining());
            view.get(chunk, 0, n);
            crc.update(chunk, 0, n);
            adler.update(chunk, 0, n);
        }
        return Long.toHexString(size) + "-" + hex8(crc) + hex8(adler);
    }

    private static String hex8(Checksum sum) {
        String text = Long.toHexString(sum.getValue() | 0x100000000L);
        return text.substring(text.length() - 8);
    }

    /**
     * Each jar's file under the content folder: its class path name where that is a relative
     * path of plain names ("lib/a.jar", so that the Class-Path of a manifest finds the same files
     * as beside the original JARs), a class folder's name with ".jar" added; otherwise, and for
     * a name that another jar's takes already (in any case), "J/FILE" with J the jar's index.
     */
    static String[] relativeNames(Payload payload) throws IOException {
        int count = payload.jarCount();
        String[] names = new String[count];
        Set<String> taken = new HashSet<String>();
        for (int jar = 0; jar < count; jar++) {
            String name = payload.jarName(jar).replace('\\', '/');
            while (name.endsWith("/")) {
                name = name.substring(0, name.length() - 1);
            }
            int slash = name.lastIndexOf('/');
            name = name.substring(0, slash + 1) + JarImage.fileName(payload, jar);
            if (!plainPath(name) || !taken.add(name.toLowerCase(Locale.ENGLISH))) {
                name = jar + "/" + safe(JarImage.fileName(payload, jar));
                taken.add(name.toLowerCase(Locale.ENGLISH));
            }
            names[jar] = name;
        }
        return names;
    }

    /** Whether every segment of the relative path is a name Windows takes as it stands. */
    private static boolean plainPath(String path) {
        String[] segments = path.split("/", -1);
        for (int i = 0; i < segments.length; i++) {
            if (!safe(segments[i]).equals(segments[i])) {
                return false;
            }
        }
        return segments.length > 0;
    }

    /**
     * The name with each character that Windows refuses in a file name (and "%", so that the
     * file's URL reads as its name) made "_", a trailing dot or space made "_", a device name
     * given a leading "_"; "_" for an empty name, "." or "..".
     */
    static String safe(String name) {
        StringBuilder text = new StringBuilder(name.length());
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            text.append(c < 0x20 || "<>:\"/\\|?*%".indexOf(c) >= 0 ? '_' : c);
        }
        int last = text.length() - 1;
        if (last < 0 || name.equals(".") || name.equals("..")) {
            return "_";
        }
        if (text.charAt(last) == '.' || text.charAt(last) == ' ') {
            text.setCharAt(last, '_');
        }
        String result = text.toString();
        int dot = result.indexOf('.');
        String stem = (dot < 0 ? result : result.substring(0, dot)).trim().toUpperCase(Locale.ENGLISH);
        for (int i = 0; i < DEVICE_NAMES.length; i++) {
            if (stem.equals(DEVICE_NAMES[i])) {
                return "_" + result;
            }
        }
        return result;
    }

    /**
     * Puts a new copy of the image of jar where the file goes: the file that the check found
     * different deleted first (when differing; a file that was missing then and is there now
     * came from another start of the same content, and is left for the next check, as is one
     * that cannot be deleted now); the image written whole to a temporary file beside it and
     * renamed to its name. A rename that finds a file there (another start was faster) leaves
     * that one, for the next check. Throws IOException naming the folder or the temporary file
     * when it cannot be made or written.
     */
    private static void replace(File file, Payload payload, int jar, boolean differing) throws IOException {
        File parent = file.getParentFile();
        if (!parent.isDirectory() && !parent.mkdirs() && !parent.isDirectory()) {
            throw new IOException("the folder " + parent + " cannot be made");
        }
        if (file.exists() && !(differing && file.delete())) {
            return;
        }
        File temporary = write(parent, file.getName(), payload, jar);
        if (!temporary.renameTo(file)) {
            temporary.delete();
        }
    }

    /**
     * Writes the image of jar whole into a new temporary file beside where it goes and forces it
     * to the disk. Throws IOException when it cannot be made or written (the part written is
     * deleted).
     */
    private static File write(File folder, String name, Payload payload, int jar) throws IOException {
        File temporary = File.createTempFile(name + ".", TEMPORARY_SUFFIX, folder);
        FileOutputStream out = new FileOutputStream(temporary);
        boolean done = false;
        try {
            InputStream in = new JarImage(payload, jar);
            byte[] chunk = new byte[COMPARE_CHUNK];
            for (int n; (n = in.read(chunk, 0, chunk.length)) > 0;) {
                out.write(chunk, 0, n);
            }
            out.getFD().sync();
            done = true;
        } finally {
            out.close();
            if (!done) {
                temporary.delete();
            }
        }
        return temporary;
    }

    /**
     * Deletes the folders of the executable's other contents, each file that no process holds,
     * and the temporary files of the current one that an interrupted start left an hour ago or
     * more. Never fails: what cannot be deleted now is left for a later start.
     */
    private static void removeOthers(File base, File current) {
        File[] folders = base.listFiles();
        if (folders == null) {
            return;
        }
        for (int i = 0; i < folders.length; i++) {
            if (!folders[i].getName().equals(current.getName())) {
                deleteTree(folders[i]);
            }
        }
        removeStaleTemporaries(current, System.currentTimeMillis() - STALE_TEMPORARY_MS);
    }

    private static void deleteTree(File file) {
        File[] children = file.listFiles();
        if (children != null) {
            for (int i = 0; i < children.length; i++) {
                deleteTree(children[i]);
            }
        }
        file.delete();
    }

    private static void removeStaleTemporaries(File folder, long before) {
        File[] children = folder.listFiles();
        if (children == null) {
            return;
        }
        for (int i = 0; i < children.length; i++) {
            if (children[i].isDirectory()) {
                removeStaleTemporaries(children[i], before);
            } else if (children[i].getName().endsWith(TEMPORARY_SUFFIX) && children[i].lastModified() < before) {
                children[i].delete();
            }
        }
    }

    /** The file: URLs of the files, as java.class.path entries give them. */
    static URL[] urls(File[] files) throws IOException {
        URL[] urls = new URL[files.length];
        for (int i = 0; i < files.length; i++) {
            urls[i] = files[i].toURI().toURL();
        }
        return urls;
    }
}
