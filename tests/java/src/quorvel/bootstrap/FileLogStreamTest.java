package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.CyclicBarrier;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The log file rules, exercised with real folders in a temporary directory. The class joins its
 * texts with the platform's separator (a backslash on Windows, where it runs), so on this host
 * the rules work on ordinary paths; only the drive-root rule (a folder ending in ":\") cannot
 * occur here.
 */
class FileLogStreamTest {
    @TempDir
    Path temp;

    private PrintStream savedOut;
    private PrintStream savedErr;
    private Bootstrap bootstrap;

    @BeforeEach
    void saveStreams() {
        savedOut = System.out;
        savedErr = System.err;
        bootstrap = new Bootstrap();
    }

    @AfterEach
    void restoreStreams() throws Exception {
        PrintStream installed = System.out;
        System.setOut(savedOut);
        System.setErr(savedErr);
        if (installed != savedOut) {
            installed.close();
        }
    }

    private void initialize(Path executable) throws Throwable {
        bootstrap.callStatic("FileLogStream", "initialize", executable.toString(), null);
    }

    private String chosen() throws Exception {
        return (String) bootstrap.staticField("FileLogStream", "filename");
    }

    private static String read(Path file) throws Exception {
        return new String(Files.readAllBytes(file), Charset.defaultCharset());
    }

    static Stream<Arguments> folderRules() {
        return Stream.of(
                Arguments.of("log above the folder", new String[] {"Tools/App/log/"}, "Tools/App/log/app.log"),
                Arguments.of("log in the folder", new String[] {"Tools/App/bin/log/"}, "Tools/App/bin/log/app.log"),
                Arguments.of("both: the one above wins", new String[] {"Tools/App/log/", "Tools/App/bin/log/"},
                        "Tools/App/log/app.log"),
                Arguments.of("neither", new String[] {}, "Tools/App/bin/app.log"),
                Arguments.of("a plain file named log counts", new String[] {"Tools/App/log"},
                        "Tools/App/log/app.log"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("folderRules")
    void logFileFollowsTheFolderRules(String label, String[] entries, String expected) throws Throwable {
        Files.createDirectories(temp.resolve("Tools/App/bin"));
        for (String entry : entries) {
            if (entry.endsWith("/")) {
                Files.createDirectories(temp.resolve(entry));
            } else {
                Files.write(temp.resolve(entry), new byte[0]);
            }
        }
        initialize(temp.resolve("Tools/App/bin/app.exe"));
        assertEquals(temp.resolve(expected).toString(), chosen());

        System.out.print("hello");
        System.err.print(" world");
        Path log = temp.resolve(expected);
        if (Files.isDirectory(log.getParent())) {
            assertEquals("hello world", read(log));
        } else {
            assertFalse(Files.exists(log), "the open fails and the output is dropped");
            assertFalse(System.out.checkError(), "the application sees no error");
        }
    }

    static Stream<Arguments> fileNames() {
        return Stream.of(
                Arguments.of("app.exe", "app.log"),
                Arguments.of("tool.x", "to.log"),
                Arguments.of("abcd", ".log"),
                Arguments.of("Gro\u00df Programm.EXE", "Gro\u00df Programm.log"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("fileNames")
    void lastFourCharactersAreCutWhateverTheyAre(String executable, String log) throws Throwable {
        initialize(temp.resolve(executable));
        assertEquals(temp.resolve(log).toString(), chosen());
    }

    @Test
    void fileNameShorterThanFourCharactersFailsAndInstallsNothing() {
        assertThrows(StringIndexOutOfBoundsException.class, () -> initialize(temp.resolve("abc")));
        assertSame(savedOut, System.out);
        assertSame(savedErr, System.err);
    }

    @Test
    void bareFileNameLogsIntoTheCurrentFolder() throws Throwable {
        bootstrap.callStatic("FileLogStream", "initialize", "app.exe", null);
        assertEquals("app.log", chosen());
    }

    @Test
    void noPrintLeavesNoFileAndAnOlderLogUntouched() throws Throwable {
        initialize(temp.resolve("quiet.exe"));
        assertFalse(Files.exists(temp.resolve("quiet.log")));
        assertNotSame(savedOut, System.out);
        assertNotSame(System.out, System.err);

        Files.write(temp.resolve("old.log"), "previous run".getBytes());
        new Bootstrap().callStatic("FileLogStream", "initialize", temp.resolve("old.exe").toString(), null);
        assertEquals("previous run", read(temp.resolve("old.log")));
    }

    @Test
    void firstPrintReplacesThePreviousLog() throws Throwable {
        Path log = temp.resolve("app.log");
        Files.write(log, "previous run, a long text".getBytes());
        initialize(temp.resolve("app.exe"));
        assertEquals("previous run, a long text", read(log));
        System.out.println("new");
        System.err.print("err");
        assertEquals("new" + System.lineSeparator() + "err", read(log));
    }

    @Test
    void allThreeWriteFormsReachTheFileAtOnce() throws Throwable {
        initialize(temp.resolve("app.exe"));
        OutputStream stream = (OutputStream) bootstrap.newInstance("FileLogStream");
        stream.write('A');
        stream.write(new byte[] {'B', 'C'});
        stream.write(new byte[] {'x', 'D', 'E', 'y'}, 1, 2);
        assertEquals("ABCDE", read(temp.resolve("app.log")), "no buffer: every write is in the file");
    }

    @Test
    void unwritableLogIsRetriedAtEachWrite() throws Throwable {
        Files.createDirectories(temp.resolve("bin"));
        initialize(temp.resolve("bin/app.exe"));
        Path log = temp.resolve("bin/app.log");
        Files.createDirectories(log);
        System.out.print("lost");
        Files.delete(log);
        System.out.print("kept");
        assertEquals("kept", read(log));
    }

    /**
     * A log file that cannot be made where the rules put it (here a folder in its place, as the
     * tests run with rights that no file mode stops) goes into the user's folder for the
     * application, made when missing; one that can be made leaves that folder alone.
     */
    @Test
    void unwritableFolderSendsTheLogToTheUsersFolder() throws Throwable {
        Path installed = Files.createDirectories(temp.resolve("Program Files/App"));
        Path user = temp.resolve("Local/App");
        Files.createDirectories(installed.resolve("app.log"));
        bootstrap.callStatic("FileLogStream", "initialize", installed.resolve("app.exe").toString(), user.toString());
        assertFalse(Files.exists(user), "nothing is made before the first write");
        System.out.print("to the user's folder");
        System.err.print("; both streams");
        assertEquals("to the user's folder; both streams", read(user.resolve("app.log")));
        assertEquals(user.resolve("app.log").toString(), chosen());

        Path writable = Files.createDirectories(temp.resolve("Portable"));
        Path otherUser = temp.resolve("Local/Portable");
        new Bootstrap().callStatic("FileLogStream", "initialize", writable.resolve("tool.exe").toString(),
                otherUser.toString());
        System.out.print("beside");
        assertEquals("beside", read(writable.resolve("tool.log")));
        assertFalse(Files.exists(otherUser));
    }

    @Test
    void bothPlacesRefusedDropsTheOutputSilently() throws Throwable {
        Path installed = Files.createDirectories(temp.resolve("App"));
        Files.createDirectories(installed.resolve("app.log"));
        Path blocked = temp.resolve("blocked");
        Files.write(blocked, new byte[0]);  // a file where the user's folders would be made
        bootstrap.callStatic("FileLogStream", "initialize", installed.resolve("app.exe").toString(),
                blocked.resolve("App").toString());
        System.out.print("lost");
        assertFalse(System.out.checkError(), "the application sees no error");
        assertTrue(Files.isRegularFile(blocked));
    }

    @Test
    void closingOneStreamClosesTheFileForBoth() throws Throwable {
        initialize(temp.resolve("app.exe"));
        System.out.print("before");
        System.out.close();
        System.err.print("after");
        assertTrue(System.err.checkError());
        assertEquals("before", read(temp.resolve("app.log")));
    }

    @Test
    void firstWritesFromTwoThreadsOpenTheFileOnce() throws Throwable {
        for (int round = 0; round < 40; round++) {
            Bootstrap fresh = new Bootstrap();
            Path log = temp.resolve("race" + round + ".log");
            Files.write(log, new byte[4096]);
            fresh.callStatic("FileLogStream", "initialize", temp.resolve("race" + round + ".exe").toString(), null);
            PrintStream out = System.out;
            PrintStream err = System.err;
            CyclicBarrier start = new CyclicBarrier(2);
            Thread first = new Thread(() -> { await(start); out.print("from out;"); });
            Thread second = new Thread(() -> { await(start); err.print("from err;"); });
            first.start();
            second.start();
            first.join();
            second.join();
            String text = read(log);
            assertEquals(18, text.length(), "round " + round + ": " + text);
            assertTrue(text.contains("from out;") && text.contains("from err;"), text);
            out.close();
        }
    }

    private static void await(CyclicBarrier barrier) {
        try {
            barrier.await();
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }
}
