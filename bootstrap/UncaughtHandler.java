import java.io.PrintWriter;
import java.io.StringWriter;

/**
 * The default handler for exceptions that end a thread: prints the usual report to the error
 * stream, then hands the exception's text to the launcher, which shows it and ends the process.
 */
public class UncaughtHandler implements Thread.UncaughtExceptionHandler {

    /** Makes a handler; it holds no state. */
    public UncaughtHandler() {
    }

    /** Installs a new handler as the default of every thread of the VM. */
    public static void initialize() {
        Thread.setDefaultUncaughtExceptionHandler(new UncaughtHandler());
    }

    /**
     * Prints "Exception in thread "NAME" " and the stack trace to System.err, then calls the
     * launcher's native method, which does not return. Without the native binding the call
     * fails with UnsatisfiedLinkError after the report was printed.
     */
    public void uncaughtException(Thread thread, Throwable throwable) {
        System.err.print("Exception in thread \"" + thread.getName() + "\" ");
        throwable.printStackTrace(System.err);
        UncaughtException(getBoxText(throwable), getStackTrace(throwable));
    }

    /** The most causes the box names: enough for a wrapped failure, bounded for a cycle. */
    private static final int MAX_CAUSES = 8;

    /**
     * Returns the box's text: the throwable's toString(), then a "Caused by: " line with each
     * cause's, as its stack trace names them (so that damage the class loader met, which the VM
     * reports as the cause of a NoClassDefFoundError, shows).
     */
    static String getBoxText(Throwable throwable) {
        StringBuffer text = new StringBuffer(throwable.toString());
        Throwable seen = throwable;
        for (int i = 0; i < MAX_CAUSES; i++) {
            Throwable cause = seen.getCause();
            if (cause == null || cause == seen) {
                break;
            }
            text.append("\r\nCaused by: ").append(cause.toString());
            seen = cause;
        }
        return text.toString();
    }

    /** Returns the throwable's printed stack trace as one text. */
    private static String getStackTrace(Throwable throwable) {
        StringWriter text = new StringWriter();
        PrintWriter writer = new PrintWriter(text);
        throwable.printStackTrace(writer);
        writer.flush();
        text.flush();
        return text.toString();
    }

    /** Implemented by the launcher: shows the message in its warning box and ends the process. */
    public static native void UncaughtException(String message, String stackTrace);
}
