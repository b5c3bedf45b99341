package quorvel.bootstrap;

import java.lang.reflect.InvocationTargetException;
import java.nio.ByteBuffer;

/**
 * The bootstrap classes as the launcher holds them: in the boot loader (the tests run with the
 * built class folder appended to the boot class path), so that the runtime's own search finds
 * the URL handler by name. Each call makes a new PackLoader.
 */
final class Booted {
    private Booted() {
    }

    static Class<?> type(String name) {
        try {
            return Class.forName(name, false, null);
        } catch (ClassNotFoundException e) {
            throw new IllegalStateException(name + " is not on the boot class path", e);
        }
    }

    static ClassLoader newLoader() throws Exception {
        return (ClassLoader) type("PackLoader").getConstructor().newInstance();
    }

    /** initialize(payload, null, null, splash name, splash picture) on a new loader; returns the loader. */
    static ClassLoader load(ByteBuffer payload, String splashName, byte[] splash) throws Throwable {
        ClassLoader loader = newLoader();
        initialize(loader, payload, splashName, splash);
        return loader;
    }

    static ClassLoader load(PayloadWriter writer) throws Throwable {
        return load(writer.direct(), null, null);
    }

    /** Calls the payload initialize, unwrapping its exception; returns the main class or null. */
    static Class<?> initialize(ClassLoader loader, ByteBuffer payload, String splashName, byte[] splash)
            throws Throwable {
        ClassLoader context = Thread.currentThread().getContextClassLoader();
        try {
            return (Class<?>) loader.getClass().getMethod("initialize", ByteBuffer.class, ByteBuffer.class,
                    ByteBuffer.class, ByteBuffer.class, ByteBuffer.class).invoke(loader, payload, null, null,
                    splashName == null ? null : ByteBuffer.wrap(splashName.getBytes()),
                    splash == null ? null : ByteBuffer.wrap(splash));
        } catch (InvocationTargetException e) {
            throw e.getCause();
        } finally {
            Thread.currentThread().setContextClassLoader(context);
        }
    }
}
