import java.io.File;
import java.io.FileNotFoundException;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;

/**
 * Standard output and error of the windowed application, written into a log file named after
 * the executable. The file is created (or truncated) at the first write, not before; where the
 * chosen folder cannot be written (an application installed under Program Files), into the
 * user's own folder for the application instead.
 */
public class FileLogStream extends OutputStream {

    /** Full path of the log file; null until initialize chose it. */
    private static String filename = null;

    /** The user's own folder for the application, the log's place when the chosen one refuses it; null when there is none. */
    private static String userFolder = null;

    /** The log file's own name, "NAME.log". */
    private static String logName = null;

    /** The open log file; null until the first successful open. */
    private static FileOutputStream out = null;

    /** Serialises the test-and-open of the first writes from several threads. */
    private static final Object lock = new Object();

    /** Makes the stream; all its state is class-wide. */
    public FileLogStream() {
    }

    /**
     * Chooses the log file for the executable at the given full path and installs System.out
     * and System.err over one shared instance. The file is "NAME.log", NAME being the
     * executable's file name less its last four characters; it goes into a folder "log" next
     * to the executable's folder, else into a folder "log" inside it, else next to the
     * executable. Where that file cannot be opened for writing, the file of the same name in
     * userFolder is written (the folder made when missing); a null userFolder means there is no
     * such place. Opens nothing. Throws the class library's string-index exception for a file
     * name shorter than four characters.
     */
    public static void initialize(String path, String userFolder) throws FileNotFoundException {
        String separator = File.separator;
        File executable = new File(path);
        String name = executable.getName();
        String logName = name.substring(0, name.length() - 4) + ".log";
        String folder = executable.getParent();
        String chosen = null;
        if (folder == null) {
            // A bare file name: the log goes into the current folder, next to it.
            chosen = logName;
        } else if (!folder.endsWith(":" + separator)) {
            // No parent (a root or a bare name) means there is no folder above to look in,
            // rather than a relative folder named "null".
            String above = new File(folder).getParent();
            if (above != null && new File(above + separator + "log").exists()) {
                chosen = above + separator + "log" + separator + logName;
            }
        }
        if (chosen == null && new File(folder + separator + "log").exists()) {
            chosen = folder + separator + "log" + separator + logName;
        }
        if (chosen == null) {
            chosen = folder + separator + logName;
        }
        filename = chosen;
        FileLogStream.logName = logName;
        FileLogStream.userFolder = userFolder;
        FileLogStream stream = new FileLogStream();
        System.setOut(new PrintStream(stream));
        System.setErr(new PrintStream(stream));
    }

    /**
     * Opens the chosen file, creating or truncating it, else the one in the user's folder (which
     * then becomes the chosen file); leaves out null when both are refused.
     */
    private void open() {
        try {
            out = new FileOutputStream(filename);
            return;
        } catch (FileNotFoundException refused) {
            out = null;
        }
        if (userFolder == null) {
            return;
        }
        File folder = new File(userFolder);
        folder.mkdirs();
        String mine = folder.getPath() + File.separator + logName;
        try {
            out = new FileOutputStream(mine);
            filename = mine;
        } catch (FileNotFoundException refused) {
            out = null;
        }
    }

    /** Returns the log file, opening it first when it is not open yet; null when it cannot be. */
    private FileOutputStream file() {
        synchronized (lock) {
            if (out == null) {
                open();
            }
            return out;
        }
    }

    /** Writes the slice and flushes it; drops it when the file cannot be opened. */
    public void write(byte[] bytes, int offset, int length) throws IOException {
        FileOutputStream file = file();
        if (file != null) {
            file.write(bytes, offset, length);
            file.flush();
        }
    }

    /** Writes the array and flushes it; drops it when the file cannot be opened. */
    public void write(byte[] bytes) throws IOException {
        FileOutputStream file = file();
        if (file != null) {
            file.write(bytes);
            file.flush();
        }
    }

    /** Writes one byte and flushes it; drops it when the file cannot be opened. */
    public void write(int value) throws IOException {
        FileOutputStream file = file();
        if (file != null) {
            file.write(value);
            file.flush();
        }
    }

    /** Does nothing: every write is flushed already. */
    public void flush() throws IOException {
    }

    /** Closes the log file for both streams; later output is lost. */
    public void close() throws IOException {
        FileOutputStream file = out;
        if (file != null) {
            file.close();
        }
    }
}
