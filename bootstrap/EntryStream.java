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
    private final ByteBuffer buffer;
    private final long start;
    private final long end;
    private long position;
    private long mark;

    /** A stream of length bytes of the payload's data stream from offset. */
    EntryStream(Payload payload, long offset, int length) {
        this.payload = payload;
        this.buffer = null;
        start = offset;
        end = offset + length;
        position = offset;
        mark = offset;
    }

    /** A stream of the buffer's bytes from its position to its limit; the buffer is not moved. */
    public EntryStream(ByteBuffer buffer) {
        this.payload = null;
        this.buffer = buffer.duplicate();
        start = this.buffer.position();
        end = this.buffer.limit();
        position = start;
        mark = start;
    }

    /** Reads one byte, -1 at the end; IOException when the payload's block is damaged. */
    public int read() throws IOException {
        byte[] one = new byte[1];
        return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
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
        int n = (int) Math.min(length, end - position);
        if (payload != null) {
            payload.read(position, target, at, n);
        } else {
            for (int i = 0; i < n; i++) {
                target[at + i] = buffer.get((int) position + i);
            }
        }
        position += n;
        return n;
    }

    /** Skips up to count bytes and returns how many were skipped. */
    public long skip(long count) {
        long n = Math.max(0, Math.min(count, end - position));
        position += n;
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
    }
}
