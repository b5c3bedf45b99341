package quorvel.protocol.quorvel;

import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;

/**
 * A connection to one entry of the application payload named by a "quorvel://J/FILE.jar!/NAME"
 * URL (the entry NAME of jar J, NAME percent-encoded; an empty NAME is the jar itself, read as
 * the bytes of a JAR file), by the earlier "quorvel://J/NAME" form, or by the older
 * "quorvel:NAME" form (the first jar that has NAME). The entry is found when the connection
 * connects.
 */
public final class Connection extends java.net.URLConnection {
    private final Payload payload;
    private int entry = Payload.NONE;

    /** A connection over the payload (null when the process has none); nothing is looked up yet. */
    Connection(URL url, Payload payload) {
        super(url);
        this.payload = payload;
    }

    /**
     * Finds the entry. Throws FileNotFoundException naming the URL when the payload has no such
     * entry (or the process no payload), IOException when the payload's index is damaged.
     */
    public void connect() throws IOException {
        if (connected) {
            return;
        }
        int found = payload == null ? Payload.NONE : find(payload, url);
        if (found == Payload.NONE) {
            throw new FileNotFoundException(url.toExternalForm());
        }
        entry = found;
        connected = true;
    }

    /** The entry a URL names in the payload, or NONE. */
    static int find(Payload payload, URL url) throws IOException {
        String host = url.getHost();
        String file = url.getFile();
        if (host == null || host.length() == 0) {
            int found = payload.first(file);
            if (found == Payload.NONE && file.startsWith("/")) {
                found = payload.first(file.substring(1));
            }
            if (found == Payload.NONE) {
                String decoded = Handler.decode(file.startsWith("/") ? file.substring(1) : file);
                if (decoded != null) {
                    found = payload.first(decoded);
                }
            }
            return found;
        }
        int jar = jarIndex(host);
        if (jar < 0 || !file.startsWith("/") || file.length() == 1) {
            return Payload.NONE;
        }
        int root = rootEnd(file);
        if (root > 0) {
            String name = Handler.decode(file.substring(root));
            if (name != null && name.length() == 0) {
                return jar <= payload.jarCount() ? ROOT : Payload.NONE;
            }
            int found = name == null ? Payload.NONE : payload.inJar(name, jar);
            if (found != Payload.NONE) {
                return found;
            }
        }
        String name = Handler.decode(file.substring(1));
        return name == null ? Payload.NONE : payload.inJar(name, jar);
    }

    /** What find gives for the root of a jar: the jar itself, read as its JAR image. */
    static final int ROOT = -2;

    /**
     * Where the entry's name begins in a path "/FILE!/NAME" whose FILE (no "/" in it) ends in
     * ".jar"; -1 for a path of the form "/NAME", which names the entry NAME itself.
     */
    static int rootEnd(String file) {
        int bang = file.indexOf(Handler.ROOT);
        if (bang < 5 || file.lastIndexOf('/', bang - 1) != 0 || !file.regionMatches(true, bang - 4, ".jar", 0, 4)) {
            return -1;
        }
        return bang + Handler.ROOT.length();
    }

    /** The jar index of the URL's host (the connection's jar when it names a root). */
    private int jar() {
        return jarIndex(url.getHost());
    }

    /** The decimal jar index of a host text, or -1 when it is not one. */
    private static int jarIndex(String host) {
        if (host.length() > 9) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < host.length(); i++) {
            char c = host.charAt(i);
            if (c < '0' || c > '9') {
                return -1;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    }

    /** A stream of the entry's bytes (empty for a directory); FileNotFoundException when absent. */
    public InputStream getInputStream() throws IOException {
        connect();
        if (entry == ROOT) {
            return new JarImage(payload, jar());
        }
        if (payload.isExtra(entry)) {
            return new EntryStream(payload.bytes(entry));
        }
        return new EntryStream(payload, payload.entryOffset(entry), payload.entryLength(entry));
    }

    /** The entry's length, -1 when it is absent. */
    public int getContentLength() {
        try {
            connect();
            if (entry == ROOT) {
                long length = JarImage.length(payload, jar());
                return length > Integer.MAX_VALUE ? -1 : (int) length;
            }
            return payload.entryLength(entry);
        } catch (IOException absent) {
            return -1;
        }
    }

    /** The entry's length, -1 when it is absent. */
    public long getContentLengthLong() {
        try {
            connect();
            return entry == ROOT ? JarImage.length(payload, jar()) : payload.entryLength(entry);
        } catch (IOException absent) {
            return -1;
        }
    }

    /** The type guessed from the entry's name, "content/unknown" when there is no guess. */
    public String getContentType() {
        String type = guessContentTypeFromName(url.getPath());
        return type == null ? "content/unknown" : type;
    }

    /** Answers "content-length" and "content-type"; no other header exists. */
    public String getHeaderField(String name) {
        if ("content-length".equalsIgnoreCase(name)) {
            int length = getContentLength();
            return length < 0 ? null : String.valueOf(length);
        }
        if ("content-type".equalsIgnoreCase(name)) {
            return getContentType();
        }
        return null;
    }
}
