package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * The launcher's native UncaughtException cannot be bound in a plain VM: the handler's call of
 * it ends in UnsatisfiedLinkError, which shows that the report was printed before the call.
 */
class UncaughtHandlerTest {
    private PrintStream savedErr;
    private Thread.UncaughtExceptionHandler savedDefault;
    private ByteArrayOutputStream err;
    private Bootstrap bootstrap;

    @BeforeEach
    void captureErrors() {
        savedErr = System.err;
        savedDefault = Thread.getDefaultUncaughtExceptionHandler();
        err = new ByteArrayOutputStream();
        System.setErr(new PrintStream(err, true));
        bootstrap = new Bootstrap();
    }

    @AfterEach
    void restore() {
        System.setErr(savedErr);
        Thread.setDefaultUncaughtExceptionHandler(savedDefault);
    }

    private static String printed(Throwable throwable) {
        StringWriter text = new StringWriter();
        throwable.printStackTrace(new PrintWriter(text));
        return text.toString();
    }

    @Test
    void reportIsPrintedBeforeTheNativeCall() throws Throwable {
        Object handler = bootstrap.newInstance("UncaughtHandler");
        Thread thread = new Thread(() -> { }, "worker \"1\"");
        RuntimeException problem = new RuntimeException("bad thing");

        assertThrows(UnsatisfiedLinkError.class,
                () -> Bootstrap.call(handler, "uncaughtException", thread, problem));

        assertEquals("Exception in thread \"worker \"1\"\" " + printed(problem), err.toString());
        assertTrue(err.toString().startsWith(
                "Exception in thread \"worker \"1\"\" java.lang.RuntimeException: bad thing"));
    }

    @Test
    void stackTraceTextIsTheThrowablesOwnPrint() throws Throwable {
        Throwable quiet = new IllegalStateException();
        Throwable nested = new RuntimeException("outer", new java.io.IOException("inner"));
        for (Throwable throwable : new Throwable[] {quiet, nested}) {
            assertEquals(printed(throwable), bootstrap.callStatic("UncaughtHandler", "getStackTrace", throwable));
        }
        assertEquals("java.lang.IllegalStateException", quiet.toString(), "the box text: the class name alone");
    }

    @Test
    void boxTextNamesEachCauseAndEndsOnACycle() throws Throwable {
        Throwable damaged = new NoClassDefFoundError("app/Helper");
        damaged.initCause(new ClassNotFoundException("app.Helper: this executable is damaged",
                new java.io.IOException("block 2")));
        Throwable first = new RuntimeException("a");
        first.initCause(new RuntimeException("b", first));
        Object[][] cases = {
            {new IllegalStateException(), "java.lang.IllegalStateException"},
            {damaged, "java.lang.NoClassDefFoundError: app/Helper\r\n"
                    + "Caused by: java.lang.ClassNotFoundException: app.Helper: this executable is damaged\r\n"
                    + "Caused by: java.io.IOException: block 2"},
            {first, "java.lang.RuntimeException: a" + ("\r\nCaused by: java.lang.RuntimeException: b"
                    + "\r\nCaused by: java.lang.RuntimeException: a").repeat(4)},
        };
        for (Object[] c : cases) {
            assertEquals(c[1], bootstrap.callStatic("UncaughtHandler", "getBoxText", c[0]));
        }
    }

    @Test
    void initializeInstallsItAsTheDefaultAndADyingThreadReportsThroughIt() throws Throwable {
        bootstrap.callStatic("UncaughtHandler", "initialize");
        assertSame(bootstrap.type("UncaughtHandler"), Thread.getDefaultUncaughtExceptionHandler().getClass());

        Thread worker = new Thread(() -> {
            throw new IllegalArgumentException("from the worker");
        }, "late worker");
        worker.start();
        worker.join();

        assertTrue(err.toString().startsWith(
                "Exception in thread \"late worker\" java.lang.IllegalArgumentException: from the worker"),
                err.toString());
    }

    @Test
    void nativeMethodHasTheLaunchersSignature() throws Exception {
        Method method = bootstrap.type("UncaughtHandler")
                .getDeclaredMethod("UncaughtException", String.class, String.class);
        int modifiers = method.getModifiers();
        assertTrue(Modifier.isPublic(modifiers) && Modifier.isStatic(modifiers) && Modifier.isNative(modifiers));
        assertEquals(void.class, method.getReturnType());
    }
}
