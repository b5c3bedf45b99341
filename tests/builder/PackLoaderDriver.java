import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.URL;
import java.nio.file.Files;
import java.util.Enumeration;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * Reads the archives that quorvel wrote with the real bootstrap classes: defines URLConnection,
 * URLStreamHandler and PackLoader into one loader, lets PackLoader unpack the archives, and
 * checks that the main class comes from it and that every file of the original JAR is found
 * through getResource with the same bytes. Arguments: bootstrap folder, folder of the dumped
 * resources, original JAR, expected main class. Exits 0 when all holds, 1 otherwise.
 */
public class PackLoaderDriver {
    /** Defines the bootstrap classes from their class files, all in one runtime package. */
    static class Definer extends ClassLoader {
        Definer() {
            super(null);
        }

        Class<?> define(File dir, String name) throws Exception {
            byte[] bytes = Files.readAllBytes(new File(dir, name + ".class").toPath());
            return defineClass(name, bytes, 0, bytes.length);
        }
    }

    static int failures = 0;

    static void check(boolean ok, String what) {
        System.out.println((ok ? "ok   " : "FAIL ") + what);
        if (!ok) failures++;
    }

    static byte[] read(InputStream in) throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        int n;
        while ((n = in.read(buffer)) > 0) out.write(buffer, 0, n);
        in.close();
        return out.toByteArray();
    }

    static byte[] optional(File dir, String name) throws Exception {
        File f = new File(dir, name);
        return f.exists() ? Files.readAllBytes(f.toPath()) : null;
    }

    public static void main(String[] args) throws Exception {
        File bootstrap = new File(args[0]);
        File dump = new File(args[1]);
        Definer definer = new Definer();
        definer.define(bootstrap, "URLConnection");
        definer.define(bootstrap, "URLStreamHandler");
        Class<?> packLoader = definer.define(bootstrap, "PackLoader");
        ClassLoader loader = (ClassLoader) packLoader.getConstructor().newInstance();
        Method initialize = packLoader.getMethod("initialize", byte[].class, byte[].class, byte[].class, byte[].class);
        byte[] splashPath = optional(dump, "SPLASH_PATH");
        byte[] splashImage = optional(dump, "SPLASH_IMAGE");
        Class<?> main = (Class<?>) initialize.invoke(loader, optional(dump, "CLASSES_PACK_GZ"),
                optional(dump, "RESOURCES_GZ"), splashPath, splashImage);
        check(main != null && main.getName().equals(args[3]), "main class " + (main == null ? null : main.getName()));
        check(main != null && main.getClassLoader() == loader, "main class defined by PackLoader");
        ZipFile jar = new ZipFile(args[2]);
        int files = 0;
        for (Enumeration<? extends ZipEntry> e = jar.entries(); e.hasMoreElements();) {
            ZipEntry entry = e.nextElement();
            String name = entry.getName();
            if (entry.isDirectory() || name.endsWith(".class") || name.equalsIgnoreCase("META-INF/MANIFEST.MF")) continue;
            URL url = main.getResource("/" + name);
            boolean same = url != null && java.util.Arrays.equals(read(url.openStream()), read(jar.getInputStream(entry)));
            check(url != null && url.getProtocol().equals("quorvel") && same, "resource " + name + " -> " + url);
            files++;
        }
        jar.close();
        check(files > 0, files + " resources compared");
        if (splashPath != null) {
            URL url = loader.getResource(new String(splashPath));
            check(url != null && java.util.Arrays.equals(read(url.openStream()), splashImage), "splash picture as " + new String(splashPath));
        }
        Method mainMethod = main.getMethod("main", String[].class);
        mainMethod.invoke(null, (Object) new String[] {"first", "second argument"});
        System.exit(failures == 0 ? 0 : 1);
    }
}
