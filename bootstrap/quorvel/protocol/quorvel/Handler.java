package quorvel.protocol.quorvel;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.MalformedURLException;
import java.net.URL;

/**
 * The handler of the "quorvel" URL scheme. A handler made by a loader reads that loader's
 * payload; the one that the runtime makes by itself for a URL built from text (found through
 * the "java.protocol.handler.pkgs" property by its class name) reads the payload installed for
 * the process. It never looks a host up: the host of a URL is the index of a jar.
 */
public final class Handler extends java.net.URLStreamHandler {
    /** The package prefix that names this class to the runtime's handler search. */
    public static final String PACKAGE_PREFIX = "quorvel.protocol";

    private static final String PROPERTY = "java.protocol.handler.pkgs";

    private static volatile Payload installed;

    private final Payload payload;

    /** A handler of the payload installed for the process (the runtime's own way to make one). */
    public Handler() {
        payload = null;
    }

    /** A handler of one payload. */
    public Handler(Payload payload) {
        this.payload = payload;
    }

    /**
     * Makes the payload the one that URLs built from text open, and adds this class's package
     * prefix to the handler search property, after what the application may have put there.
     * Throws SecurityException when a security manager refuses the property.
     */
    public static void install(Payload payload) {
        installed = payload;
        String prefixes = System.getProperty(PROPERTY);
        if (prefixes == null || prefixes.trim().length() == 0) {
            System.setProperty(PROPERTY, PACKAGE_PREFIX);
            return;
        }
        String[] parts = prefixes.split("\\|");
        for (int i = 0; i < parts.length; i++) {
            if (parts[i].trim().equals(PACKAGE_PREFIX)) {
                return;
            }
        }
        System.setProperty(PROPERTY, prefixes + "|" + PACKAGE_PREFIX);
    }

    /** Each jar's file name in URLs, percent-encoded, made when first asked for. */
    private String[] fileNames;

    /**
     * The URL of an entry of jar: "quorvel://J/FILE!/NAME", with J the jar's index, FILE the
     * jar's file name ending in ".jar" and NAME the entry's name, both percent-encoded ("!" too in
     * FILE); the empty name gives the jar's root, which reads as the jar's bytes. So a scanner
     * that takes the part before "!/" for a JAR finds one. Throws MalformedURLException, or
     * IOException when the index is damaged.
     */
    public URL url(int jar, String name) throws IOException {
        return new URL("quorvel", String.valueOf(jar), -1, "/" + fileName(jar) + ROOT + encode(name), this);
    }

    /** What separates a jar's file name from an entry's name in a URL. */
    static final String ROOT = "!/";

    private synchronized String fileName(int jar) throws IOException {
        if (fileNames == null) {
            fileNames = new String[(payload != null ? payload : installed).jarCount() + 1];
        }
        if (jar < 0 || jar >= fileNames.length) {
            throw new MalformedURLException("The application has no jar " + jar + ".");
        }
        if (fileNames[jar] == null) {
            fileNames[jar] = encode(JarImage.fileName(payload != null ? payload : installed, jar)).replace("!", "%21");
        }
        return fileNames[jar];
    }

    /** Opens a connection to the entry the URL names; never fails, connecting does. */
    protected java.net.URLConnection openConnection(URL url) throws IOException {
        return new Connection(url, payload != null ? payload : installed);
    }

    /** Compares host names as texts, without a lookup. */
    protected boolean hostsEqual(URL first, URL second) {
        String a = first.getHost();
        String b = second.getHost();
        return a == null ? b == null : b != null && a.equalsIgnoreCase(b);
    }

    /** No host has an address. */
    protected synchronized InetAddress getHostAddress(URL url) {
        return null;
    }

    /** A hash of the URL's parts, without a lookup. */
    protected int hashCode(URL url) {
        int hash = 0;
        if (url.getProtocol() != null) {
            hash += url.getProtocol().hashCode();
        }
        if (url.getHost() != null) {
            hash += url.getHost().toLowerCase().hashCode();
        }
        if (url.getFile() != null) {
            hash += url.getFile().hashCode();
        }
        hash += url.getPort();
        if (url.getRef() != null) {
            hash += url.getRef().hashCode();
        }
        return hash;
    }

    private static final String HEX = "0123456789ABCDEF";

    /**
     * The name with every byte of its UTF-8 form percent-encoded except letters, digits, "/"
     * and the marks that a URI path allows as they are.
     */
    static String encode(String name) {
        int i = 0;
        while (i < name.length() && plain(name.charAt(i))) {
            i++;
        }
        if (i == name.length()) {
            return name;
        }
        StringBuilder text = new StringBuilder(name.length() + 16);
        text.append(name, 0, i);
        byte[] bytes = name.substring(i).getBytes(Payload.UTF8);
        for (int j = 0; j < bytes.length; j++) {
            int b = bytes[j] & 0xFF;
            if (b < 0x80 && plain((char) b)) {
                text.append((char) b);
            } else {
                text.append('%').append(HEX.charAt(b >> 4)).append(HEX.charAt(b & 15));
            }
        }
        return text.toString();
    }

    private static boolean plain(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || "/-_.~!$&'()*+,;=:@".indexOf(c) >= 0;
    }

    /**
     * The name a percent-encoded path stands for (UTF-8 bytes); the text itself when it holds no
     * "%"; null when a "%" is not followed by two hexadecimal digits.
     */
    static String decode(String path) {
        if (path.indexOf('%') < 0) {
            return path;
        }
        ByteArrayOutputStream bytes = new ByteArrayOutputStream(path.length());
        int i = 0;
        while (i < path.length()) {
            if (path.charAt(i) == '%') {
                int high = i + 2 < path.length() ? Character.digit(path.charAt(i + 1), 16) : -1;
                int low = high < 0 ? -1 : Character.digit(path.charAt(i + 2), 16);
                if (low < 0) {
                    return null;
                }
                bytes.write(high * 16 + low);
                i += 3;
            } else {
                int end = path.indexOf('%', i);
                if (end < 0) {
                    end = path.length();
                }
                byte[] run = path.substring(i, end).getBytes(Payload.UTF8);
                bytes.write(run, 0, run.length);
                i = end;
            }
        }
        return new String(bytes.toByteArray(), Payload.UTF8);
    }
}
