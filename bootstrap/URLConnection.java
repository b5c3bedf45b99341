import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.util.HashMap;
import java.util.Map;

/**
 * A connection to one resource of an in-memory resource table, for a loader that serves its
 * resources from such a table as "quorvel:NAME" URLs (the classic loader may; the pack loader
 * did before the payload, and now serves the payload through quorvel.protocol.quorvel).
 */
public class URLConnection extends java.net.URLConnection {

    /** Resource name (relative, "/" separators, as stored in the archive) to its bytes. */
    static final Map resources = new HashMap();

    /** Makes a connection for the given resource URL; nothing is looked up yet. */
    protected URLConnection(URL url) {
        super(url);
    }

    /** Does nothing: the bytes are already in memory. */
    public void connect() throws IOException {
    }

    /**
     * Returns a new stream over the stored bytes of this URL's resource (the file part: path
     * and query, without fragment), or null when the table has no such resource. A key with a
     * leading "/" that is not stored as it stands is looked up once more without it, because
     * resolving a relative name against a top-level resource puts a "/" in front of the path
     * and stored names never begin with one.
     */
    public InputStream getInputStream() throws IOException {
        String key = url.getFile();
        Object data = resources.get(key);
        if (data == null && key.startsWith("/")) {
            data = resources.get(key.substring(1));
        }
        if (data == null) {
            return null;
        }
        return new ByteArrayInputStream((byte[]) data);
    }
}
