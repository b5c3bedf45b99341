package quorvel.bootstrap;

import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Map;

/**
 * A fresh class loader holding the five built bootstrap classes, defined from their class files
 * so that they share one runtime package (as in the boot loader), plus reflective access to
 * them. Every test that needs clean static state makes a new one.
 */
final class Bootstrap extends ClassLoader {
    static final String[] NAMES = {
        "URLConnection", "URLStreamHandler", "FileLogStream", "UncaughtHandler", "PackLoader"
    };

    Bootstrap() {
        super(Bootstrap.class.getClassLoader());
        for (String name : NAMES) {
            byte[] bytes = classFile(name);
            defineClass(name, bytes, 0, bytes.length);
        }
    }

    /** The folder of the built class files, handed over by the build. */
    static Path folder() {
        String folder = System.getProperty("quorvel.bootstrap.dir");
        if (folder == null) {
            throw new IllegalStateException("quorvel.bootstrap.dir is not set");
        }
        return Paths.get(folder);
    }

    static byte[] classFile(String name) {
        try {
            return Files.readAllBytes(folder().resolve(name + ".class"));
        } catch (java.io.IOException e) {
            throw new IllegalStateException(e);
        }
    }

    /** The folder of the compiled fixture classes that the tests pack. */
    static Path fixtures() {
        return Paths.get(System.getProperty("quorvel.fixtures.dir"));
    }

    Class<?> type(String name) {
        try {
            Class<?> type = findLoadedClass(name);
            if (type == null) {
                throw new ClassNotFoundException(name);
            }
            return type;
        } catch (ClassNotFoundException e) {
            throw new IllegalStateException(e);
        }
    }

    Object newInstance(String name) throws Exception {
        return type(name).getConstructor().newInstance();
    }

    /** Calls the named method (found by name and argument count, any access), unwrapping its exception. */
    static Object call(Class<?> type, Object target, String name, Object... arguments) throws Throwable {
        for (Class<?> at = type; at != null; at = at.getSuperclass()) {
            for (Method method : at.getDeclaredMethods()) {
                if (method.getName().equals(name) && method.getParameterCount() == arguments.length) {
                    method.setAccessible(true);
                    try {
                        return method.invoke(target, arguments);
                    } catch (InvocationTargetException e) {
                        throw e.getCause();
                    }
                }
            }
        }
        throw new NoSuchMethodException(type.getName() + "." + name);
    }

    Object callStatic(String className, String name, Object... arguments) throws Throwable {
        return call(type(className), null, name, arguments);
    }

    static Object call(Object target, String name, Object... arguments) throws Throwable {
        return call(target.getClass(), target, name, arguments);
    }

    Object staticField(String className, String name) throws Exception {
        Field field = type(className).getDeclaredField(name);
        field.setAccessible(true);
        return field.get(null);
    }

    static Object field(Object target, String name) throws Exception {
        Field field = target.getClass().getDeclaredField(name);
        field.setAccessible(true);
        return field.get(target);
    }

    /** The resource table of this loader's URLConnection. */
    @SuppressWarnings("unchecked")
    Map<String, byte[]> resources() throws Exception {
        return (Map<String, byte[]>) staticField("URLConnection", "resources");
    }
}
