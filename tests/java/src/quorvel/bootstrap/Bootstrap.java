package quorvel.bootstrap;

import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * A fresh class loader holding the built bootstrap classes of the unnamed package, defined from
 * their class files so that they share one runtime package (as in the boot loader), plus
 * reflective access to them. Every test that needs clean static state makes a new one. The
 * classes of a named package stay where the boot class path has them ({@link Booted}): the
 * runtime finds the URL handler there by its name.
 */
final class Bootstrap extends ClassLoader {
    /**
     * One row of the bootstrap table: the class name as DefineClass takes it, its resource name,
     * its class file under the folder of the built classes, and that file's major version.
     */
    static final class Row {
        final String className;
        final String resource;
        final String file;
        final int major;

        Row(String className, String resource, String file, int major) {
            this.className = className;
            this.resource = resource;
            this.file = file;
            this.major = major;
        }

        /** The class name as Java spells it (dots between the packages). */
        String binaryName() {
            return className.replace('/', '.');
        }

        @Override
        public String toString() {
            return className;
        }
    }

    /** Every row of the bootstrap table of the format contract, in its order. */
    static final List<Row> TABLE = table();

    /** The rows, as a source of parameterized tests. */
    static Stream<Row> rows() {
        return TABLE.stream();
    }

    Bootstrap() {
        super(Bootstrap.class.getClassLoader());
        for (Row row : TABLE) {
            if (row.className.indexOf('/') < 0) {
                byte[] bytes = classFile(row.className);
                defineClass(row.className, bytes, 0, bytes.length);
            }
        }
    }

    /**
     * The rows of QV_BOOTSTRAP_CLASSES in launcher/format.h (named by the property
     * quorvel.format), read as ROW("class name", RESOURCE_NAME, "class file", major version,
     * ...). Fails when
     * the file cannot be read or holds no row.
     */
    private static List<Row> table() {
        String format = System.getProperty("quorvel.format");
        if (format == null) {
            throw new IllegalStateException("quorvel.format is not set");
        }
        String text;
        try {
            text = new String(Files.readAllBytes(Paths.get(format)), StandardCharsets.UTF_8);
        } catch (java.io.IOException e) {
            throw new IllegalStateException(e);
        }
        List<Row> rows = new ArrayList<>();
        Matcher row = Pattern.compile("ROW\\(\\s*\"([^\"]+)\",\\s*([A-Z0-9_]+),\\s*\"([^\"]+)\",\\s*(\\d+)")
                .matcher(text);
        while (row.find()) {
            rows.add(new Row(row.group(1), row.group(2), row.group(3), Integer.parseInt(row.group(4))));
        }
        if (rows.isEmpty()) {
            throw new IllegalStateException(format + ": no rows in the bootstrap table");
        }
        return Collections.unmodifiableList(rows);
    }

    /** The folder of the built class files, handed over by the build. */
    static Path folder() {
        String folder = System.getProperty("quorvel.bootstrap.dir");
        if (folder == null) {
            throw new IllegalStateException("quorvel.bootstrap.dir is not set");
        }
        return Paths.get(folder);
    }

    /** The built class file of the named class (as DefineClass takes the name). */
    static byte[] classFile(String name) {
        for (Row row : TABLE) {
            if (row.className.equals(name)) {
                return file(row.file);
            }
        }
        throw new IllegalArgumentException(name + " is no row of the bootstrap table");
    }

    /** The bytes of a file under the folder of the built classes. */
    static byte[] file(String name) {
        try {
            return Files.readAllBytes(folder().resolve(name));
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

    /** The resource table of this loader's URLConnection. */
    @SuppressWarnings("unchecked")
    Map<String, byte[]> resources() throws Exception {
        return (Map<String, byte[]>) staticField("URLConnection", "resources");
    }
}
