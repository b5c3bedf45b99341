package app;

import api.Greeter;
import api.Which;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.net.URLStreamHandler;
import java.net.URLStreamHandlerFactory;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.Iterator;
import java.util.List;
import java.util.ServiceLoader;
import shared.Dup;

/**
 * An application of three JARs (this one, lib/plugins.jar through this JAR's Class-Path, and
 * lib/api.jar through that JAR's Class-Path) that prints what it sees of the class loading
 * contract, one fact a line, so that a plain java run and a wrapped run can be compared line by
 * line. Every fact is read on its own: a failure prints the exception's class in its place. It
 * makes the application's own call of URL.setURLStreamHandlerFactory first, and loads classes
 * from many threads at once last.
 * Exits with 20 plus the number of service providers found.
 */
public class Main {

    private static final ClassLoader LOADER = Main.class.getClassLoader();

    public static void main(String[] args) throws Exception {
        ownHandlerFactory();
        int providers = services();
        multiRelease();
        duplicates();
        urls();
        classFilesAndFolders();
        packages();
        codeSources();
        System.out.println("parallel loading " + Parallel.load(LOADER));
        System.out.println("own protocol after all " + text(new URL("app:after")));
        System.exit(20 + providers);
    }

    /**
     * The application's own one call of URL.setURLStreamHandlerFactory, before any resource URL:
     * it must succeed, and the resource URLs that follow must still open.
     */
    private static void ownHandlerFactory() {
        try {
            URL.setURLStreamHandlerFactory(new URLStreamHandlerFactory() {
                public URLStreamHandler createURLStreamHandler(String protocol) {
                    if (!"app".equals(protocol)) {
                        return null;
                    }
                    return new URLStreamHandler() {
                        protected URLConnection openConnection(final URL url) {
                            return new URLConnection(url) {
                                public void connect() {
                                }

                                public InputStream getInputStream() {
                                    return new ByteArrayInputStream(("own " + url.getPath()).getBytes());
                                }
                            };
                        }
                    };
                }
            });
            System.out.println("own stream handler factory set");
            System.out.println("own protocol " + text(new URL("app:first")));
        } catch (Throwable failure) {
            System.out.println("own stream handler factory " + failure.getClass().getName());
        }
    }

    /** The providers of both JARs, through the context loader and through this class's loader. */
    private static int services() {
        List<String> found = new ArrayList<String>();
        try {
            for (Iterator<Greeter> it = ServiceLoader.load(Greeter.class).iterator(); it.hasNext();) {
                Greeter greeter = it.next();
                found.add(greeter.getClass().getName());
                System.out.println("greeting " + greeter.greet());
            }
        } catch (Throwable failure) {
            found.add(failure.getClass().getName());
        }
        System.out.println("services " + found);
        List<String> byLoader = new ArrayList<String>();
        try {
            for (Iterator<Greeter> it = ServiceLoader.load(Greeter.class, LOADER).iterator(); it.hasNext();) {
                byLoader.add(it.next().getClass().getName());
            }
        } catch (Throwable failure) {
            byLoader.add(failure.getClass().getName());
        }
        System.out.println("services of the class loader " + byLoader);
        System.out.println("service files " + texts("META-INF/services/api.Greeter"));
        return found.size();
    }

    /** The variant of the multi-release class and resource that the runtime chose. */
    private static void multiRelease() {
        try {
            System.out.println("multi-release class " + Which.name());
        } catch (Throwable failure) {
            System.out.println("multi-release class " + failure.getClass().getName());
        }
        System.out.println("multi-release resource " + text(LOADER.getResource("api/mr.txt")));
    }

    /** A class and a resource that two JARs carry: the first wins, getResources lists both. */
    private static void duplicates() {
        System.out.println("duplicate class from " + new Dup().where());
        System.out.println("duplicate resource " + text(LOADER.getResource("shared/dup.txt")));
        System.out.println("duplicate resources " + texts("shared/dup.txt"));
        System.out.println("duplicate resource as stream " + read(LOADER.getResourceAsStream("shared/dup.txt")));
    }

    /** A resource URL rebuilt from its text, resolved relative to itself, opened and measured. */
    private static void urls() {
        URL base = LOADER.getResource("data/base.txt");
        System.out.println("resource " + text(base));
        System.out.println("class resource " + text(Main.class.getResource("/data/base.txt")));
        if (base == null) {
            return;
        }
        try {
            URL again = new URL(base.toString());
            System.out.println("url from its text " + text(again));
            System.out.println("url from its text equals the url " + again.equals(base));
            System.out.println("url from its text same hash " + (again.hashCode() == base.hashCode()));
        } catch (Throwable failure) {
            System.out.println("url from its text " + failure.getClass().getName());
        }
        try {
            URL relative = new URL(base, "sub/rel.txt");
            System.out.println("relative url " + text(relative));
            System.out.println("relative url back " + text(new URL(relative, "../base.txt")));
            System.out.println("relative url from text " + text(new URL(new URL(base.toString()), "sub/rel.txt")));
        } catch (Throwable failure) {
            System.out.println("relative url " + failure.getClass().getName());
        }
        try {
            URLConnection connection = base.openConnection();
            System.out.println("content length " + connection.getContentLengthLong());
        } catch (Throwable failure) {
            System.out.println("content length " + failure.getClass().getName());
        }
        try {
            InputStream missing = new URL(base, "missing.txt").openStream();
            System.out.println("missing resource opened " + (missing == null ? "to null" : "to a stream"));
        } catch (Throwable failure) {
            System.out.println("missing resource " + failure.getClass().getName());
        }
        System.out.println("missing resource url " + LOADER.getResource("data/missing.txt"));
    }

    /** Class files read as resources, and directory entries found as resources. */
    private static void classFilesAndFolders() {
        byte[] head = bytes(LOADER.getResourceAsStream("app/Main.class"));
        System.out.println("class file as resource " + (head == null ? "null" : hex(head, 4)));
        byte[] relative = bytes(Main.class.getResourceAsStream("Main.class"));
        System.out.println("class file by relative name " + (relative == null ? "null" : relative.length == head.length));
        System.out.println("class file of a library " + (LOADER.getResource("api/Greeter.class") != null));
        System.out.println("directory entry " + (LOADER.getResource("data/") != null));
        System.out.println("directory entries " + count("shared/"));
    }

    /** The packages' attributes, from each JAR's manifest (per-package and main sections). */
    private static void packages() {
        for (Class<?> type : new Class<?>[] { Main.class, Greeter.class, plugin().getClass() }) {
            Package p = type.getPackage();
            System.out.println("package " + (p == null ? "null " + type.getName()
                    : p.getName() + " title=" + p.getImplementationTitle()
                    + " version=" + p.getImplementationVersion()
                    + " vendor=" + p.getImplementationVendor()
                    + " spec=" + p.getSpecificationVersion()
                    + " sealed=" + p.isSealed()));
        }
    }

    /** Where the classes came from: a file: location, whatever the container. */
    private static void codeSources() {
        for (Class<?> type : new Class<?>[] { Main.class, Greeter.class }) {
            try {
                CodeSource source = type.getProtectionDomain().getCodeSource();
                URL location = source == null ? null : source.getLocation();
                System.out.println("code source of " + type.getName() + " "
                        + (location == null ? "null" : location.getProtocol()));
            } catch (Throwable failure) {
                System.out.println("code source of " + type.getName() + " " + failure.getClass().getName());
            }
        }
    }

    /** A provider of the plugins JAR, found by name through this class's loader. */
    private static Object plugin() {
        try {
            return Class.forName("plugin.Beta", false, LOADER).newInstance();
        } catch (Throwable failure) {
            return failure;
        }
    }

    private static List<String> texts(String name) {
        List<String> all = new ArrayList<String>();
        try {
            for (Enumeration<URL> e = LOADER.getResources(name); e.hasMoreElements();) {
                all.add(text(e.nextElement()));
            }
        } catch (Throwable failure) {
            all.add(failure.getClass().getName());
        }
        return all;
    }

    private static int count(String name) {
        int n = 0;
        try {
            for (Enumeration<URL> e = LOADER.getResources(name); e.hasMoreElements(); e.nextElement()) {
                n++;
            }
        } catch (IOException failure) {
            n = -1;
        }
        return n;
    }

    private static String text(URL url) {
        if (url == null) {
            return "null";
        }
        try {
            return read(url.openStream());
        } catch (Throwable failure) {
            return failure.getClass().getName();
        }
    }

    private static String read(InputStream in) {
        byte[] data = bytes(in);
        return data == null ? "null" : new String(data).trim();
    }

    private static byte[] bytes(InputStream in) {
        if (in == null) {
            return null;
        }
        try {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[4096];
            for (int n; (n = in.read(buffer)) > 0;) {
                out.write(buffer, 0, n);
            }
            in.close();
            return out.toByteArray();
        } catch (IOException failure) {
            return failure.getClass().getName().getBytes();
        }
    }

    private static String hex(byte[] data, int n) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < n && i < data.length; i++) {
            text.append(String.format("%02X", data[i] & 0xFF));
        }
        return text.toString();
    }
}
