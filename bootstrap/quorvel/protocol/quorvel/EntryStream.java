package quorvel.protocol.quorvel;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;

/**
 * The bytes of one entry as a stream, read block by block from the payload as they are asked
 * for, so that a large resource is never held whole; or the bytes of one buffer.
 */
public final class EntryStream extends InputStream {
    private final Payload payload;
    private final long end;
    private long position;
    private long mark;

    /** The bytes from position on that are at hand: the rest of one block's part, or the buffer. */
    private ByteBuffer current;

    /** A stream of length bytes of the payload's data stream from offset. */
    EntryStream(Payload payload, long offset, int length) {
        this.payload = payload;
        end = offset + length;
        position = offset;
        mark = offset;
    }

    /** A stream of the buffer's bytes from its position to its limit; the buffer is not moved. */
    public EntryStream(ByteBuffer buffer) {
        this.payload = null;
        current = buffer.duplicate();
        end = current.limit();
        position = current.position();
        mark = position;
    }

    /**
     * The bytes at hand from position on, fetched from the payload when none are left (at most
     * up to the end of position's block). False at the end of the entry.
     */
    private boolean atHand() throws IOException {
        if (position >= end) {
            return false;
        }
        if (current == null || !current.hasRemaining()) {
            if (payload == null) {
                current = current.duplicate();
                ((java.nio.Buffer) current).position((int) position);
            } else {
                current = payload.view(position, (int) Math.min(Integer.MAX_VALUE, end - position));
            }
        }
        return true;
    }

    /** Reads one byte, -1 at the end; IOException when the payload's block is damaged. */
    public int read() throws IOException {
        if (!atHand()) {
            return -1;
        }
        position++;
        return current.get() & 0xFF;
    }

    /** Reads up to length bytes into target; -1 at the end; IOException for a damaged block. */
    public int read(byte[] target, int at, int length) throws IOException {
        if (at < 0 || length < 0 || length > target.length - at) {
            throw new IndexOutOfBoundsException();
        }
        if (length == 0) {
            return 0;
        }
        if (position >= end) {
            return -1;
        }
        int done = 0;
        while (done < length && atHand()) {
            int n = Math.min(length - done, current.remaining());
            current.get(target, at + done, n);
            position += n;
            done += n;
        }
        return done;
    }

    /** Skips up to count bytes and returns how many were skipped. */
    public long skip(long count) {
        long n = Math.max(0, Math.min(count, end - position));
        position += n;
        moved();
        return n;
    }

    /** The bytes left. */
    public int available() {
        return (int) Math.min(Integer.MAX_VALUE, end - position);
    }

    public boolean markSupported() {
        return true;
    }

    public synchronized void mark(int limit) {
        mark = position;
    }

    public synchronized void reset() {
        position = mark;
        moved();
    }

    /** Forgets the bytes at hand after a jump of position. */
    private void moved() {
        if (payload != null) {
            current = null;
        } else {
            ((java.nio.Buffer) current).position((int) position);
        }
    }
}
