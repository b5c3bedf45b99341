import java.io.IOException;
import java.net.URL;

/** Opens connections to the resources of URLConnection's in-memory table ("quorvel:NAME" URLs). */
public class URLStreamHandler extends java.net.URLStreamHandler {

    /** Makes a handler; it holds no state. */
    public URLStreamHandler() {
    }

    /** Returns a new connection to the resource that the URL names; never fails. */
    protected java.net.URLConnection openConnection(URL url) throws IOException {
        return new URLConnection(url);
    }
}
