package quorvel.bootstrap;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** What the launcher relies on: class-file versions, base classes and the members it calls. */
class ContractTest {
    /** Every row of the bootstrap table: its class file has the version the row states. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("quorvel.bootstrap.Bootstrap#rows")
    void classFileVersion(Bootstrap.Row row) {
        ByteBuffer bytes = ByteBuffer.wrap(Bootstrap.file(row.file));
        assertEquals(0xCAFEBABE, bytes.getInt(0));
        assertEquals(0, bytes.getShort(4), "minor version");
        assertEquals(row.major, bytes.getShort(6), "major version");
    }

    @Test
    void membersTheLauncherCalls() throws Exception {
        Bootstrap bootstrap = new Bootstrap();
        Class<?> packLoader = bootstrap.type("PackLoader");
        assertEquals(ClassLoader.class, packLoader.getSuperclass());
        Constructor<?> constructor = packLoader.getConstructor();
        assertTrue(Modifier.isPublic(constructor.getModifiers()));
        Method initialize = packLoader.getMethod("initialize", byte[].class, byte[].class, byte[].class, byte[].class);
        assertEquals(Class.class, initialize.getReturnType());
        assertTrue(!Modifier.isStatic(initialize.getModifiers()));
        Method payload = packLoader.getMethod("initialize", ByteBuffer.class, ByteBuffer.class, ByteBuffer.class,
                ByteBuffer.class, ByteBuffer.class);
        assertEquals(Class.class, payload.getReturnType());
        assertTrue(!Modifier.isStatic(payload.getModifiers()));

        // The runtime finds a handler by the name PREFIX.SCHEME.Handler and makes it with its
        // public constructor of no arguments.
        Class<?> handlerType = Booted.type("quorvel.protocol.quorvel.Handler");
        assertEquals("quorvel", handlerType.getPackage().getName().substring(
                handlerType.getPackage().getName().lastIndexOf('.') + 1));
        assertEquals(java.net.URLStreamHandler.class, handlerType.getSuperclass());
        assertTrue(Modifier.isPublic(handlerType.getConstructor().getModifiers()));

        Method log = bootstrap.type("FileLogStream").getMethod("initialize", String.class, String.class);
        assertTrue(Modifier.isStatic(log.getModifiers()));
        assertEquals(void.class, log.getReturnType());
        assertEquals(java.io.OutputStream.class, bootstrap.type("FileLogStream").getSuperclass());

        Method handler = bootstrap.type("UncaughtHandler").getMethod("initialize");
        assertTrue(Modifier.isStatic(handler.getModifiers()));
        assertTrue(Thread.UncaughtExceptionHandler.class.isAssignableFrom(bootstrap.type("UncaughtHandler")));

        assertEquals(java.net.URLConnection.class, bootstrap.type("URLConnection").getSuperclass());
        assertEquals(java.net.URLStreamHandler.class, bootstrap.type("URLStreamHandler").getSuperclass());
    }

    /** Every row of the bootstrap table: the boot loader has its class, and its class file is the class the row names. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("quorvel.bootstrap.Bootstrap#rows")
    void tableRowNamesItsClassFile(Bootstrap.Row row) {
        Booted.type(row.binaryName());
        // DefineClass is given the row's name and refuses a class file of another.
        Class<?> defined = new ClassLoader(null) {
            Class<?> define(byte[] bytes) {
                return defineClass(null, bytes, 0, bytes.length);
            }
        }.define(Bootstrap.file(row.file));
        assertEquals(row.binaryName(), defined.getName());
    }
}
