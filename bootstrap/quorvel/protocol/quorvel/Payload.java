package quorvel.protocol.quorvel;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.util.zip.CRC32;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;

/**
 * The application payload read in place: the index (jar, entry and hash tables, names) is
 * inflated into one array a chunk at a time, each chunk when a lookup first reads in it, and is
 * then read where it lies; a name is found through the hash table, and a block of the data
 * stream is inflated only when
 * an entry in it is read, as far as the entry ends, into a small cache of arrays that are reused;
 * what a caller gets is a copy, as plain java's class loading gives a fresh array per class, or a
 * view of the buffer for a stored block. Nothing in the buffer is ever written. Reads format
 * versions 4 (the index in chunks), 3 (the index one stream, blocks deflated against a preset
 * dictionary) and 2 (no dictionary either); an index of one stream is read as one chunk.
 *
 * A payload that also lies in a file (the executable, whose mapped image the buffer views) has
 * its blocks' compressed bytes and its index chunks read from that file, with positional reads
 * into reused arrays, rather than from the buffer: every page of a mapping that an inflation
 * touches stays in the process's memory (and the system maps the pages around each one too), so
 * loads scattered over the payload would end with nearly all of it resident, where a file read
 * goes through the system's cache. The buffer is still what the header and the tables are read
 * from.
 *
 * Entries are told by their index in the entry table. The splash picture, which the launcher
 * carries beside the payload, may be added as one extra entry (index entryCount) of one extra
 * jar (index jarCount) that comes before every jar of the payload.
 */
public final class Payload {
    public static final int MAGIC = 0x31505651;
    public static final int VERSION = 4;
    public static final int HEADER_SIZE = 96;
    /** The earlier layouts: 3 with the index one stream, 2 without a dictionary too. */
    public static final int VERSION_3 = 3;
    public static final int HEADER_SIZE_3 = 88;
    public static final int VERSION_2 = 2;
    public static final int HEADER_SIZE_2 = 80;
    static final int MAX_DICTIONARY = 32768;
    public static final int JAR_WORDS = 8;
    public static final int ENTRY_WORDS = 7;
    public static final int NONE = -1;
    static final int JAR_MULTI_RELEASE = 1;
    static final int JAR_FOLDER = 2;
    static final int JAR_AS_FILE = 4;
    static final int JAR_BY_MANIFEST = 8;
    public static final int ENTRY_DIRECTORY = 1;
    static final int FNV_OFFSET_BASIS = (int) 2166136261L;
    static final int FNV_PRIME = 16777619;

    /**
     * Inflated bytes the block cache holds at most: the blocks that the class loading of the
     * moment works in (a few packages). The slot count follows from the block size, within the
     * bounds below, and never exceeds the payload's block count. Loads in no order miss whatever
     * its size, so it is kept small: it stays on the heap for the life of the application.
     * Measured on 3,000 scattered loads from 50 MB: 256 KiB against 1 MiB, the same time within
     * 5 %, and 0.8 MiB less heap kept; 4 to 64 MiB no faster either, and 6 to 150 MiB more peak.
     * 128 KiB (four blocks of 32 KiB) against 256 KiB: 2 to 3 % more bytes inflated in class path
     * order and the same shuffled (replayed over the 10 and 50 MB benchmark payloads), the time
     * within noise, and 0.16 MiB less heap kept (the arrays of four slots). Replaying the loads of
     * real applications (from plain java's class loading log): FOP 18.6 against 16.9 MB inflated
     * for 8.6 MB of classes, PlantUML 11.9 against 10.6 for 5.6, ecj 8.1 against 7.9 for 5.6, about
     * 7 ms of their 1.3 to 1.7 s.
     */
    private static final int CACHE_BYTES = 128 << 10;
    private static final int MIN_CACHE_BLOCKS = 4;
    private static final int MAX_CACHE_BLOCKS = 64;

    /** The most an index may exceed its stream: deflate cannot do better than about 1032 to 1. */
    private static final int DEFLATE_MAX_RATIO = 1032;

    /**
     * The smallest part of a block that a read inflates, so that the small entries that lie at a
     * block's start are not each a call into the inflater. Small, since a read inflates from the
     * block's start: 4 KiB made scattered loads inflate 5 % more bytes than 1 KiB, in as many calls.
     */
    private static final int INFLATE_STEP = 1024;

    /**
     * The compressed bytes a block's inflater is given at a time when they are copied (from the
     * file, or from the buffer before runtime 11): a read inflates about half a block, so it
     * mostly reads one piece, and the slots' input arrays stay small on the heap (8 KiB is also
     * what the runtime reads into without a buffer of its own for each call).
     */
    private static final int INPUT_PIECE = 8192;

    static final Charset UTF8 = Charset.forName("UTF-8");

    private static final String VERSIONS = "META-INF/versions/";

    /** The feature version of this runtime: 8 for "1.8", 17 for "17". */
    public static final int RUNTIME_FEATURE = featureVersion(System.getProperty("java.specification.version"));

    private final ByteBuffer data;
    private final int size;
    /**
     * The index, which the table offsets of the header refer to, in its chunks (indexChunkShift
     * bits of offset a chunk): each an array of its own, inflated when a lookup first reads in it
     * (null before), so that the heap holds only the parts of the index that were read.
     * indexChunks holds the chunks' payload offsets, one more than their count.
     */
    private final byte[][] indexParts;
    private final int indexSize;
    private final int indexChunkShift;
    private final int indexChunkMask;
    private final int[] indexChunks;
    private final int blockShift;
    private final int blockSize;
    private final int dataSize;
    private final int blockCount;
    private final int blockTable;
    private final int jarCount;
    private final int jarTable;
    private final int entryCount;
    private final int entryTable;
    private final int slotMask;
    private final int hashTable;
    private final int pool;
    private final int poolSize;
    private final String mainClass;
    /** The blocks' preset dictionary, null for none. */
    private final byte[] dictionary;

    /** Versions K <= RUNTIME_FEATURE present in any multi-release jar, bit K; 0 turns versioning off. */
    private final long usableVersions;

    /**
     * The file the payload's bytes are read from in place of the buffer, and where the payload
     * begins in it; null to read the buffer (then, or after a read of the file failed).
     */
    private volatile RandomAccessFile file;
    private long fileOffset;
    /** Where the payload's header and tables lie: offset, length, one pair each (readThrough). */
    private final int[] tables;

    private String extraName;
    private byte[] extraKey;
    private ByteBuffer extraData;

    /**
     * The cache: block numbers (NONE for a free slot), their bytes so far (held by the
     * launcher's inflater of the slot, or else one array of the block size per slot, made on
     * the slot's first use and reused for every block it holds after), how many of them are
     * inflated yet, the block's whole length, their last use, and for a block inflated in part
     * its inflater (which goes on from where it stopped), where its
     * compressed bytes lie, how many of them the inflater was given, and the array they are
     * given through, a piece at a time (read from the file, or on runtimes before 11 from the
     * buffer; one array of INPUT_PIECE bytes a slot, reused).
     */
    private final int cacheBlocks;
    private final int[] cachedBlock;
    private final byte[][] cachedBytes;
    private final int[] cachedValid;
    private final int[] cachedLength;
    private final long[] cachedUse;
    private final Inflater[] inflaters;
    /**
     * The slots' inflaters of the launcher's own (about 1.6 times as fast as the runtime's zlib
     * on class files), 0 before a slot's first block; none at all (nativeInflaters false) where
     * the natives are not registered, as in a VM that no launcher started, or could not be had.
     */
    private final long[] natives;
    private boolean nativeInflaters = true;
    private final boolean[] padded;
    private final int[] cachedStart;
    private final int[] cachedCompressed;
    private final int[] cachedFed;
    private final byte[][] inputs;
    private long uses;

    /**
     * Checks the header of the payload that begins at the buffer's position and makes its view;
     * the buffer's own position and limit are left as they were. Reads the header, inflates the
     * index stream, and reads the jar table and the main class's name. Throws IOException naming
     * what is wrong when the magic or the version is not this loader's, when a table's place
     * does not fit the payload's or the index's size, or when the index stream does not inflate
     * to exactly the index size the header gives.
     */
    public static Payload open(ByteBuffer buffer) throws IOException {
        return open(buffer, null, 0);
    }

    /**
     * As open(buffer), for a payload that lies in the named file too, from offset on (the
     * executable whose image the buffer views): its blocks and index chunks are then read from
     * the file. The file is used only when it can be opened and holds at offset the same header,
     * block table, index chunk table and dictionary as the buffer; otherwise the buffer serves
     * alone, as for open(buffer): silently when the file cannot be opened (the executable's path
     * need not name a file this runtime sees), with one line on standard error (the log) when it
     * opens but differs or cannot be read. A null file is the buffer alone.
     */
    public static Payload open(ByteBuffer buffer, String file, long offset) throws IOException {
        return new Payload(buffer.slice().order(ByteOrder.LITTLE_ENDIAN), file, offset);
    }

    private Payload(ByteBuffer data, String file, long offset) throws IOException {
        this.data = data;
        size = data.remaining();
        if (size < HEADER_SIZE_2) {
            throw damaged("it has " + size + " bytes, fewer than a header's " + HEADER_SIZE_2);
        }
        if (word(0) != MAGIC) {
            throw new IOException("The application payload does not begin with its magic \"QVP1\".");
        }
        int version = word(1);
        if (version != VERSION && version != VERSION_3 && version != VERSION_2) {
            throw new IOException("The application payload has format version " + unsigned(version)
                    + "; this loader reads versions " + VERSION_2 + " to " + VERSION + ".");
        }
        long headerSize = unsigned(word(2));
        int least = version == VERSION ? HEADER_SIZE : version == VERSION_3 ? HEADER_SIZE_3 : HEADER_SIZE_2;
        if (headerSize < least || headerSize > size) {
            throw damaged("its header size " + headerSize + " does not fit");
        }
        blockSize = word(3);
        if (blockSize <= 0 || (blockSize & (blockSize - 1)) != 0) {
            throw damaged("its block size " + unsigned(blockSize) + " is not a power of two");
        }
        blockShift = Integer.numberOfTrailingZeros(blockSize);
        dataSize = word(4);
        if (dataSize < 0) {
            throw damaged("its data size " + unsigned(dataSize) + " is larger than 2 GiB");
        }
        blockCount = word(5);
        if (unsigned(blockCount) != ((long) dataSize + blockSize - 1) / blockSize) {
            throw damaged("its block count " + unsigned(blockCount) + " does not fit its data size");
        }
        blockTable = table(6, (long) blockCount + 1, 4, "block table", size);
        int chunkTable = 0;
        int chunkTableSize = 0;
        int streamSize = count(18, "index stream size");
        int streamAt = table(17, streamSize, 1, "index stream", size);
        indexSize = count(19, "index size");
        if ((long) streamSize * DEFLATE_MAX_RATIO < indexSize) {
            throw damaged("its index of " + indexSize + " bytes cannot come from a stream of " + streamSize);
        }
        if (version == VERSION) {
            int chunkSize = word(22);
            if (chunkSize <= 0 || (chunkSize & (chunkSize - 1)) != 0) {
                throw damaged("its index chunk size " + unsigned(chunkSize) + " is not a power of two");
            }
            indexChunkShift = Integer.numberOfTrailingZeros(chunkSize);
            int chunks = (int) (((long) indexSize + chunkSize - 1) >>> indexChunkShift);
            chunkTable = table(23, (long) chunks + 1, 4, "index chunk table", size);
            chunkTableSize = (chunks + 1) * 4;
            indexChunks = new int[chunks + 1];
            for (int c = 0; c <= chunks; c++) {
                indexChunks[c] = data.getInt(chunkTable + c * 4);
                if (unsigned(indexChunks[c]) < streamAt || unsigned(indexChunks[c]) > (long) streamAt + streamSize
                        || (c > 0 && unsigned(indexChunks[c]) < unsigned(indexChunks[c - 1]))) {
                    throw damaged("its index chunk " + c + " lies outside its index stream");
                }
            }
        } else {
            indexChunkShift = 31;
            indexChunks = new int[] {streamAt, streamAt + streamSize};
        }
        indexChunkMask = (int) ((1L << indexChunkShift) - 1);
        int dictionarySize = version != VERSION_2 ? count(21, "dictionary size") : 0;
        if (dictionarySize > MAX_DICTIONARY) {
            throw damaged("its dictionary of " + dictionarySize + " bytes is larger than " + MAX_DICTIONARY);
        }
        int dictionaryAt = 0;
        if (dictionarySize == 0) {
            dictionary = null;
        } else {
            dictionary = new byte[dictionarySize];
            ByteBuffer view = data.duplicate();
            dictionaryAt = table(20, dictionarySize, 1, "dictionary", size);
            ((Buffer) view).position(dictionaryAt);
            view.get(dictionary);
        }
        tables = new int[] {0, (int) headerSize, blockTable, (blockCount + 1) * 4, chunkTable, chunkTableSize,
            dictionaryAt, dictionarySize};
        if (file != null) {
            readThrough(file, offset);
        }
        indexParts = new byte[indexChunks.length - 1][];
        jarCount = count(7, "jar count");
        jarTable = table(8, jarCount, JAR_WORDS * 4, "jar table", indexSize);
        need(jarTable, jarCount * JAR_WORDS * 4);
        entryCount = count(9, "entry count");
        entryTable = table(10, entryCount, ENTRY_WORDS * 4, "entry table", indexSize);
        int slots = word(11);
        if (slots <= 0 || (slots & (slots - 1)) != 0) {
            throw damaged("its hash slot count " + unsigned(slots) + " is not a power of two");
        }
        slotMask = slots - 1;
        hashTable = table(12, slots, 4, "hash table", indexSize);
        poolSize = count(14, "name pool size");
        pool = table(13, poolSize, 1, "name pool", indexSize);
        int mainLength = word(16);
        mainClass = mainLength == 0 ? null : poolText(word(15), mainLength, "main class name");
        long versions = 0;
        if (RUNTIME_FEATURE >= 9) {
            long usable = RUNTIME_FEATURE >= 63 ? -1L : (1L << (RUNTIME_FEATURE + 1)) - 1;
            for (int jar = 0; jar < jarCount; jar++) {
                if ((jarWord(jar, 2) & JAR_MULTI_RELEASE) != 0) {
                    versions |= jarVersions(jar) & usable;
                }
            }
        }
        usableVersions = versions;
        cacheBlocks = Math.max(1, Math.min(blockCount,
                Math.max(MIN_CACHE_BLOCKS, Math.min(MAX_CACHE_BLOCKS, CACHE_BYTES / blockSize))));
        cachedBlock = new int[cacheBlocks];
        cachedBytes = new byte[cacheBlocks][];
        cachedValid = new int[cacheBlocks];
        cachedLength = new int[cacheBlocks];
        cachedUse = new long[cacheBlocks];
        inflaters = new Inflater[cacheBlocks];
        natives = new long[cacheBlocks];
        padded = new boolean[cacheBlocks];
        cachedStart = new int[cacheBlocks];
        cachedCompressed = new int[cacheBlocks];
        cachedFed = new int[cacheBlocks];
        inputs = new byte[cacheBlocks][];
        for (int i = 0; i < cacheBlocks; i++) {
            cachedBlock[i] = NONE;
        }
    }

    /**
     * Makes sure the index's bytes from offset on, length of them, are inflated: each chunk they
     * lie in that is not yet is inflated now. The caller then reads them with indexInt and
     * indexByte (the lock taken here makes the chunks' bytes visible to its thread). Throws
     * IOException when a chunk is not valid raw deflate data, or does not inflate to exactly its
     * length.
     */
    private synchronized void need(int offset, int length) throws IOException {
        if (length <= 0) {
            return;
        }
        int last = (int) (((long) offset + length - 1) >>> indexChunkShift);
        for (int c = offset >>> indexChunkShift; c <= last; c++) {
            if (indexParts[c] == null) {
                indexParts[c] = inflateChunk(c);
            }
        }
    }

    /** The index's byte at offset, of a chunk need made sure of. */
    private byte indexByte(int at) {
        return indexParts[at >>> indexChunkShift][at & indexChunkMask];
    }

    /** The index's little-endian word at offset (which a damaged header may not align). */
    private int indexInt(int at) {
        byte[] part = indexParts[at >>> indexChunkShift];
        int i = at & indexChunkMask;
        if (i + 4 <= part.length) {
            return (part[i] & 0xFF) | (part[i + 1] & 0xFF) << 8 | (part[i + 2] & 0xFF) << 16 | part[i + 3] << 24;
        }
        int value = 0;
        for (int k = 0; k < 4; k++) {
            value |= (indexByte(at + k) & 0xFF) << (8 * k);
        }
        return value;
    }

    /**
     * Inflates index chunk c into an array of its own. Throws IOException naming it when its
     * stream is not valid raw deflate data or ends before or after its length.
     */
    private byte[] inflateChunk(int c) throws IOException {
        int at = indexChunks[c];
        int compressed = indexChunks[c + 1] - at;
        long start = (long) c << indexChunkShift;
        int length = (int) Math.min((long) indexSize - start, 1L << indexChunkShift);
        String what = indexChunks.length == 2 ? "its index stream" : "its index chunk " + c;
        // One byte beyond the stream lets the inflater see its end (raw deflate wants it).
        byte[] input = new byte[compressed + 1];
        fetch(at, input, 0, compressed);
        Inflater inflater = new Inflater(true);
        try {
            inflater.setInput(input);
            byte[] out = new byte[length];
            int done = 0;
            while (done < length) {
                int n = inflater.inflate(out, done, length - done);
                if (n == 0 && (inflater.finished() || inflater.needsInput() || inflater.needsDictionary())) {
                    break;
                }
                done += n;
            }
            if (done != length || (!inflater.finished() && inflater.inflate(new byte[1]) != 0)
                    || !inflater.finished()) {
                throw damaged(what + " does not inflate to its " + length + " bytes");
            }
            return out;
        } catch (DataFormatException bad) {
            IOException failure = damaged(what + " is not valid deflate data (" + bad.getMessage() + ")");
            failure.initCause(bad);
            throw failure;
        } finally {
            inflater.end();
        }
    }

    /**
     * Reads the payload from the file from here on when the file opens and holds, at offset, the
     * bytes of the buffer's header and tables; see open(buffer, file, offset).
     */
    private void readThrough(String path, long offset) {
        RandomAccessFile opened;
        try {
            opened = new RandomAccessFile(path, "r");
        } catch (IOException cannotOpen) {
            return;
        } catch (SecurityException refused) {
            return;
        }
        String differs;
        try {
            differs = offset < 0 || opened.length() - offset < size ? "it ends before the payload does"
                    : difference(opened, offset);
        } catch (IOException unreadable) {
            differs = "it cannot be read: " + unreadable.getMessage();
        }
        if (differs == null) {
            fileOffset = offset;
            file = opened;
            return;
        }
        close(opened);
        System.err.println("Quorvel: the application payload is read from the executable's image, not from "
                + path + ": " + differs + ".");
    }

    /**
     * Null when the file holds at offset the bytes of the buffer's header and tables (each the
     * same CRC-32: the sums are native, where a comparison byte by byte would take milliseconds
     * of the start in the interpreter), else which of them differs. Throws IOException when the
     * file cannot be read.
     */
    private String difference(RandomAccessFile from, long offset) throws IOException {
        String[] names = {"header", "block table", "index chunk table", "dictionary"};
        byte[] piece = new byte[8192];
        CRC32 inFile = new CRC32();
        CRC32 inBuffer = new CRC32();
        for (int t = 0; t < tables.length; t += 2) {
            inFile.reset();
            inBuffer.reset();
            from.seek(offset + tables[t]);
            for (int done = 0; done < tables[t + 1]; done += piece.length) {
                int n = Math.min(piece.length, tables[t + 1] - done);
                from.readFully(piece, 0, n);
                inFile.update(piece, 0, n);
            }
            ByteBuffer view = data.duplicate();
            ((Buffer) view).limit(tables[t] + tables[t + 1]);
            ((Buffer) view).position(tables[t]);
            if (RUNTIME_FEATURE >= 8) {
                inBuffer.update(view);
            } else {
                while (view.hasRemaining()) {
                    int n = Math.min(piece.length, view.remaining());
                    view.get(piece, 0, n);
                    inBuffer.update(piece, 0, n);
                }
            }
            if (inFile.getValue() != inBuffer.getValue()) {
                return "its " + names[t / 2] + " differs";
            }
        }
        return null;
    }

    /**
     * Copies length bytes of the payload from offset at into target at to: from the file while
     * it is read, else from the buffer. A read of the file that fails ends its use, saying so
     * in one line on standard error, and the bytes come from the buffer.
     */
    private void fetch(int at, byte[] target, int to, int length) {
        RandomAccessFile from = file;
        if (from != null) {
            try {
                synchronized (from) {
                    from.seek(fileOffset + at);
                    from.readFully(target, to, length);
                }
                return;
            } catch (IOException failed) {
                synchronized (this) {
                    if (file == from) {
                        file = null;
                        close(from);
                        System.err.println("Quorvel: the application payload is read from the executable's image "
                                + "from here on: reading its file failed (" + failed + ").");
                    }
                }
            }
        }
        ByteBuffer view = data.duplicate();
        ((Buffer) view).position(at);
        view.get(target, to, length);
    }

    private static void close(RandomAccessFile file) {
        try {
            file.close();
        } catch (IOException ignored) {
            // Only read: nothing was to be written.
        }
    }

    private static IOException damaged(String what) {
        return new IOException("The application payload is damaged: " + what + ".");
    }

    private static long unsigned(int value) {
        return value & 0xFFFFFFFFL;
    }

    private int word(int index) {
        return data.getInt(index * 4);
    }

    /** A header count that must fit a Java int. */
    private int count(int index, String what) throws IOException {
        int value = word(index);
        if (value < 0) {
            throw damaged("its " + what + " " + unsigned(value) + " is too large");
        }
        return value;
    }

    /**
     * The offset in header word index of a table of count records of the given size, checked to
     * end within limit (the payload's size or the index's).
     */
    private int table(int index, long count, int recordSize, String what, int limit) throws IOException {
        long offset = unsigned(word(index));
        if (offset + count * recordSize > limit) {
            throw damaged("its " + what + " at offset " + offset + " (" + count + " records) runs past "
                    + (limit == size ? "its end at " : "the end of its index at ") + limit);
        }
        return (int) offset;
    }

    /** Decodes length bytes of the name pool at offset, checked to lie in the pool. */
    private String poolText(int offset, int length, String what) throws IOException {
        if (unsigned(offset) + unsigned(length) > poolSize) {
            throw damaged("the " + what + " lies outside the name pool");
        }
        need(pool + offset, length);
        byte[] text = new byte[length];
        for (int i = 0; i < length; i++) {
            text[i] = indexByte(pool + offset + i);
        }
        return new String(text, UTF8);
    }

    /** The dotted name of the main class that the header names, or null. */
    public String mainClass() {
        return mainClass;
    }

    public int jarCount() {
        return jarCount;
    }

    /** The class path element of the jar as the builder was given it. */
    public String jarName(int jar) throws IOException {
        if (jar == jarCount && extraName != null) {
            return "splash";
        }
        return poolText(jarWord(jar, 0), jarWord(jar, 1), "name of jar " + jar);
    }

    /** The entry index of the jar's manifest, or NONE. */
    public int manifest(int jar) throws IOException {
        if (jar >= jarCount) {
            return NONE;
        }
        int entry = jarWord(jar, 3);
        if (entry != NONE && (entry < 0 || entry >= entryCount || entryJar(entry) != jar)) {
            throw damaged("the manifest of jar " + jar + " is entry " + unsigned(entry)
                    + ", which is not one of its entries");
        }
        return entry;
    }

    /** The first entry of the jar; its entries follow it in the jar's own order. */
    public int jarFirstEntry(int jar) {
        return jar >= jarCount ? entryCount : jarWord(jar, 4);
    }

    /**
     * The number of entries of the jar (of the extra jar: 1 once the splash picture is added),
     * checked to lie in the entry table.
     */
    public int jarEntries(int jar) throws IOException {
        if (jar >= jarCount) {
            return extraName == null ? 0 : 1;
        }
        int first = jarWord(jar, 4);
        int count = jarWord(jar, 5);
        if (first < 0 || count < 0 || (long) first + count > entryCount) {
            throw damaged("the entries of jar " + jar + " lie outside the entry table");
        }
        return count;
    }

    /** Whether the jar was a class folder when the application was built. */
    public boolean isFolder(int jar) {
        return jar < jarCount && (jarWord(jar, 2) & JAR_FOLDER) != 0;
    }

    /**
     * Whether the application asks for its class path as real files (the builder marks every
     * jar; the first one tells).
     */
    public boolean classPathFiles() {
        return jarCount > 0 && (jarWord(0, 2) & JAR_AS_FILE) != 0;
    }

    /** Whether a manifest's Class-Path reached the jar (recorded for class path files only). */
    public boolean byManifest(int jar) {
        return jar < jarCount && (jarWord(jar, 2) & JAR_BY_MANIFEST) != 0;
    }

    /** A word of the jar's record; the jar table is inflated when the payload is opened. */
    private int jarWord(int jar, int word) {
        return indexInt(jarTable + (jar * JAR_WORDS + word) * 4);
    }

    private long jarVersions(int jar) {
        return unsigned(jarWord(jar, 6)) | ((long) jarWord(jar, 7) << 32);
    }

    private int entryWord(int entry, int word) throws IOException {
        int at = entryTable + (entry * ENTRY_WORDS + word) * 4;
        need(at, 4);
        return indexInt(at);
    }

    /**
     * Adds the one extra entry (the splash picture) under name, found before every jar of the
     * payload; a later call replaces it.
     */
    public synchronized void addExtra(String name, ByteBuffer content) {
        extraKey = name.getBytes(UTF8);
        extraData = content.slice();
        extraName = name;
    }

    /** Whether the entry is the extra one (the splash picture), which lies outside the data stream. */
    public boolean isExtra(int entry) {
        return entry == entryCount;
    }

    /** The jar index of the entry (jarCount for the extra entry), checked. */
    public int entryJar(int entry) throws IOException {
        if (entry == entryCount) {
            return jarCount;
        }
        int jar = entryWord(entry, 2);
        if (jar < 0 || jar >= jarCount) {
            throw damaged("entry " + entry + " names jar " + unsigned(jar) + " of " + jarCount);
        }
        return jar;
    }

    public boolean isDirectory(int entry) throws IOException {
        return entry != entryCount && (entryWord(entry, 3) & ENTRY_DIRECTORY) != 0;
    }

    public String entryName(int entry) throws IOException {
        if (entry == entryCount) {
            return extraName;
        }
        return poolText(entryWord(entry, 0), entryWord(entry, 1), "name of entry " + entry);
    }

    /** The entry's length in bytes, its data checked to lie in the data stream. */
    public int entryLength(int entry) throws IOException {
        if (entry == entryCount) {
            return extraData.remaining();
        }
        int offset = entryWord(entry, 4);
        int length = entryWord(entry, 5);
        if (unsigned(offset) + unsigned(length) > dataSize) {
            throw damaged("the data of entry " + entry + " runs past the data stream's end");
        }
        return length;
    }

    /** The entry's offset in the data stream (meaningless for the extra entry). */
    long entryOffset(int entry) throws IOException {
        return unsigned(entryWord(entry, 4));
    }

    /** The next entry of the same name in a later jar, or NONE; a chain must go forward. */
    private int nextEntry(int entry) throws IOException {
        int next = entryWord(entry, 6);
        if (next != NONE && (next <= entry || next >= entryCount)) {
            throw damaged("the entry chain of entry " + entry + " goes to entry " + unsigned(next)
                    + " instead of forward");
        }
        return next;
    }

    /** The name hash of the payload's hash table: FNV-1a over the name's UTF-8 bytes. */
    public static int hash(byte[] name) {
        int hash = FNV_OFFSET_BASIS;
        for (int i = 0; i < name.length; i++) {
            hash = (hash ^ (name[i] & 0xFF)) * FNV_PRIME;
        }
        return hash;
    }

    /**
     * The first entry, in class path order, whose name is exactly these UTF-8 bytes, or NONE.
     * Probes at most every slot once, so a table without an empty slot ends too.
     */
    private int find(byte[] key) throws IOException {
        int slot = hash(key) & slotMask;
        for (int probes = 0; probes <= slotMask; probes++) {
            need(hashTable + slot * 4, 4);
            int entry = indexInt(hashTable + slot * 4);
            if (entry == NONE) {
                return NONE;
            }
            if (entry < 0 || entry >= entryCount) {
                throw damaged("hash slot " + slot + " holds entry " + unsigned(entry) + " of " + entryCount);
            }
            if (nameIs(entry, key)) {
                return entry;
            }
            slot = (slot + 1) & slotMask;
        }
        return NONE;
    }

    private boolean nameIs(int entry, byte[] key) throws IOException {
        int offset = entryWord(entry, 0);
        int length = entryWord(entry, 1);
        if (length != key.length) {
            return false;
        }
        if (unsigned(offset) + unsigned(length) > poolSize) {
            throw damaged("the name of entry " + entry + " lies outside the name pool");
        }
        need(pool + offset, length);
        int at = pool + offset;
        for (int i = 0; i < length; i++) {
            if (indexByte(at + i) != key[i]) {
                return false;
            }
        }
        return true;
    }

    /** The entry of the name in the given jar, following the chain from its first entry; or NONE. */
    private int inJar(int first, int jar) throws IOException {
        for (int entry = first; entry != NONE; entry = nextEntry(entry)) {
            int at = entryJar(entry);
            if (at == jar) {
                return entry;
            }
            if (at > jar) {
                return NONE;
            }
        }
        return NONE;
    }

    /**
     * The entries that stand for name, one per jar that has it, in class path order: the extra
     * entry first when it has that name; in a multi-release jar on a runtime of feature N >= 9
     * the entry under META-INF/versions/K/ with the highest K <= N that the jar has replaces
     * the base entry; a jar without the name itself but with the directory "name/" gives that
     * directory entry. Throws IOException when the index is damaged on the way.
     */
    public int[] lookup(String name) throws IOException {
        byte[] key = name.getBytes(UTF8);
        int base = find(key);
        boolean extra = extraKey != null && java.util.Arrays.equals(extraKey, key);
        boolean versioned = usableVersions != 0 && !name.startsWith("META-INF/");
        boolean directory = !name.endsWith("/");
        if (!versioned && !directory && !extra) {
            return chain(base);
        }
        int[] perJar = new int[jarCount + 1];
        java.util.Arrays.fill(perJar, NONE);
        if (extra) {
            perJar[jarCount] = entryCount;
        }
        if (versioned) {
            for (int k = 63; k >= 9; k--) {
                if ((usableVersions & (1L << k)) == 0) {
                    continue;
                }
                for (int e = find((VERSIONS + k + "/" + name).getBytes(UTF8)); e != NONE; e = nextEntry(e)) {
                    int jar = entryJar(e);
                    if (perJar[jar] == NONE && (jarWord(jar, 2) & JAR_MULTI_RELEASE) != 0
                            && (jarVersions(jar) & (1L << k)) != 0) {
                        perJar[jar] = e;
                    }
                }
            }
        }
        fill(perJar, base);
        if (directory) {
            fill(perJar, find((name + "/").getBytes(UTF8)));
        }
        int count = 0;
        for (int i = 0; i <= jarCount; i++) {
            if (perJar[i] != NONE) {
                count++;
            }
        }
        int[] result = new int[count];
        int at = 0;
        if (extra) {
            result[at++] = entryCount;
        }
        for (int i = 0; i < jarCount; i++) {
            if (perJar[i] != NONE) {
                result[at++] = perJar[i];
            }
        }
        return result;
    }

    /** Puts each entry of the chain into the slot of its jar where that slot is still empty. */
    private void fill(int[] perJar, int first) throws IOException {
        for (int e = first; e != NONE; e = nextEntry(e)) {
            int jar = entryJar(e);
            if (perJar[jar] == NONE) {
                perJar[jar] = e;
            }
        }
    }

    /** The chain from first as an array, one entry per jar (a jar's repeated name counts once). */
    private int[] chain(int first) throws IOException {
        int count = 0;
        int lastJar = NONE;
        for (int e = first; e != NONE; e = nextEntry(e)) {
            int jar = entryJar(e);
            if (jar != lastJar) {
                count++;
                lastJar = jar;
            }
        }
        int[] result = new int[count];
        int at = 0;
        lastJar = NONE;
        for (int e = first; e != NONE; e = nextEntry(e)) {
            int jar = entryJar(e);
            if (jar != lastJar) {
                result[at++] = e;
                lastJar = jar;
            }
        }
        return result;
    }

    /** The first entry that stands for name (as lookup tells them), or NONE. */
    public int first(String name) throws IOException {
        if (usableVersions == 0 && extraKey == null) {
            int entry = find(name.getBytes(UTF8));
            if (entry != NONE || name.endsWith("/")) {
                return entry;
            }
        }
        int[] all = lookup(name);
        return all.length == 0 ? NONE : all[0];
    }

    /** The entry that stands for name in the one jar (as lookup tells them), or NONE. */
    public int inJar(String name, int jar) throws IOException {
        if (jar == jarCount) {
            return extraKey != null && extraName.equals(name) ? entryCount : NONE;
        }
        if (jar < 0 || jar > jarCount) {
            return NONE;
        }
        byte[] key = name.getBytes(UTF8);
        if (usableVersions != 0 && !name.startsWith("META-INF/") && (jarWord(jar, 2) & JAR_MULTI_RELEASE) != 0) {
            long versions = jarVersions(jar) & usableVersions;
            for (int k = 63; k >= 9; k--) {
                if ((versions & (1L << k)) != 0) {
                    int e = inJar(find((VERSIONS + k + "/" + name).getBytes(UTF8)), jar);
                    if (e != NONE) {
                        return e;
                    }
                }
            }
        }
        int e = inJar(find(key), jar);
        if (e == NONE && !name.endsWith("/")) {
            e = inJar(find((name + "/").getBytes(UTF8)), jar);
        }
        return e;
    }

    /**
     * The entry's bytes as a buffer from its position to its limit that the caller may keep: a
     * view of the payload for an entry inside one stored block, else a buffer over a fresh
     * array. Throws IOException for a damaged index or block.
     */
    public ByteBuffer bytes(int entry) throws IOException {
        int length = entryLength(entry);
        if (entry == entryCount) {
            return extraData.duplicate();
        }
        long offset = entryOffset(entry);
        if (length == 0) {
            return ByteBuffer.wrap(new byte[0]);
        }
        ByteBuffer view = storedView(offset, length);
        if (view != null && view.remaining() == length) {
            return view;
        }
        byte[] copy = new byte[length];
        read(offset, copy, 0, length);
        return ByteBuffer.wrap(copy);
    }

    /** Copies length bytes of the data stream from offset into target at at. */
    void read(long offset, byte[] target, int at, int length) throws IOException {
        while (length > 0) {
            int n = copy(offset, length, target, at);
            offset += n;
            at += n;
            length -= n;
        }
    }

    /**
     * The bytes of the data stream from offset up to the end of its block, at most max of them,
     * as a buffer from its position to its limit that the caller may keep: a view of the payload
     * for a stored block, else a buffer over a fresh array.
     */
    ByteBuffer view(long offset, int max) throws IOException {
        ByteBuffer stored = storedView(offset, max);
        if (stored != null) {
            return stored;
        }
        int block = (int) (offset >>> blockShift);
        int within = (int) (offset & (blockSize - 1));
        byte[] piece = new byte[Math.min(max, blockLength(block) - within)];
        copy(offset, piece.length, piece, 0);
        return ByteBuffer.wrap(piece);
    }

    private int blockLength(int block) {
        return block == blockCount - 1 ? dataSize - block * blockSize : blockSize;
    }

    /** The payload offset where the block's compressed bytes begin, checked with its end. */
    private int blockStart(int block) throws IOException {
        int start = data.getInt(blockTable + block * 4);
        int end = data.getInt(blockTable + block * 4 + 4);
        int length = blockLength(block);
        if (unsigned(start) > unsigned(end) || unsigned(end) > size || end - start > length) {
            throw damaged("block " + block + " lies outside the payload");
        }
        if (end - start != length && length / DEFLATE_MAX_RATIO >= end - start + 1) {
            throw damaged("block " + block + " claims more bytes than its " + (end - start)
                    + " compressed bytes can give");
        }
        return start;
    }

    private int blockEnd(int block) {
        return data.getInt(blockTable + block * 4 + 4);
    }

    /**
     * The view of the payload over the bytes from offset to the end of its block (at most max)
     * when that block is stored; null when it is deflated, or when the payload is read from its
     * file (whose bytes are then copied, as plain java reads a jar's).
     */
    private ByteBuffer storedView(long offset, int max) throws IOException {
        if (file != null) {
            return null;
        }
        int block = (int) (offset >>> blockShift);
        int within = (int) (offset & (blockSize - 1));
        int length = blockLength(block);
        int start = blockStart(block);
        if (blockEnd(block) - start != length) {
            return null;
        }
        ByteBuffer view = data.duplicate();
        ((Buffer) view).limit(start + within + Math.min(max, length - within));
        ((Buffer) view).position(start + within);
        return view;
    }

    /**
     * Copies the bytes of the data stream from offset up to the end of its block, at most max
     * of them, into target at at; returns how many. A deflated block is inflated into the cache
     * as far as they reach, the copy made while the cache is held, since its arrays are reused.
     * Throws IOException when the block is damaged.
     */
    private int copy(long offset, int max, byte[] target, int at) throws IOException {
        int block = (int) (offset >>> blockShift);
        int within = (int) (offset & (blockSize - 1));
        int length = blockLength(block);
        int n = Math.min(max, length - within);
        int start = blockStart(block);
        int compressed = blockEnd(block) - start;
        if (compressed == length) {
            fetch(start + within, target, at, n);
            return n;
        }
        synchronized (this) {
            int slot = inflated(block, start, compressed, length, within + n);
            if (natives[slot] != 0) {
                inflaterCopy(natives[slot], within, target, at, n);
            } else {
                System.arraycopy(cachedBytes[slot], within, target, at, n);
            }
        }
        return n;
    }

    /**
     * The block's bytes, inflated at least up to needed: from the cache, inflated further by the
     * slot's inflater, or begun now in the least used slot. Throws IOException when the block is
     * not valid deflate data or does not give exactly length bytes. The caller holds the lock.
     */
    private int inflated(int block, int start, int compressed, int length, int needed) throws IOException {
        int slot = NONE;
        int victim = 0;
        for (int i = 0; i < cacheBlocks; i++) {
            if (cachedBlock[i] == block) {
                slot = i;
                break;
            }
            if (cachedUse[i] < cachedUse[victim]) {
                victim = i;
            }
        }
        boolean fresh = slot == NONE;
        if (fresh) {
            slot = victim;
        }
        try {
            if (fresh) {
                begin(slot, block, start, compressed, length);
            }
            cachedUse[slot] = ++uses;
            if (cachedValid[slot] < needed) {
                inflate(slot, Math.min(length, Math.max(needed, cachedValid[slot] + INFLATE_STEP)));
            }
        } catch (IOException failure) {
            cachedBlock[slot] = NONE;
            throw failure;
        }
        return slot;
    }

    /**
     * Makes the slot hold the block, nothing of it inflated yet: its array made when it has none,
     * and its inflater begun: the launcher's (made on the slot's first block), which inflate
     * gives the compressed bytes a piece at a time, or else the runtime's, reset and given the
     * dictionary, and on runtimes 11 and later reading the buffer the block's compressed bytes
     * straight from there. Throws IOException when the launcher's refuses the block's length.
     */
    private void begin(int slot, int block, int start, int compressed, int length) throws IOException {
        cachedStart[slot] = start;
        cachedCompressed[slot] = compressed;
        cachedFed[slot] = 0;
        cachedBlock[slot] = block;
        cachedLength[slot] = length;
        cachedValid[slot] = 0;
        padded[slot] = false;
        if (nativeInflaters && natives[slot] == 0) {
            try {
                natives[slot] = inflaterCreate(dictionary, Math.min(blockSize, dataSize));
            } catch (UnsatisfiedLinkError unregistered) {
                natives[slot] = 0;
            }
            nativeInflaters = natives[slot] != 0;
        }
        if (natives[slot] != 0) {
            inflaterBegin(natives[slot], length);
            return;
        }
        if (cachedBytes[slot] == null) {
            cachedBytes[slot] = new byte[Math.min(blockSize, dataSize)];
        }
        if (inflaters[slot] == null) {
            inflaters[slot] = new Inflater(true);
        }
        Inflater inflater = inflaters[slot];
        inflater.reset();
        if (dictionary != null) {
            inflater.setDictionary(dictionary);
        }
        if (RUNTIME_FEATURE >= 11 && file == null) {
            ByteBuffer view = data.duplicate();
            ((Buffer) view).limit(start + compressed);
            ((Buffer) view).position(start);
            inflater.setInput(view);
            cachedFed[slot] = compressed;
        }
    }

    /**
     * Inflates the slot's block on from where it stopped up to target bytes, giving its inflater
     * the next piece of the compressed bytes whenever it has used what it had. Throws IOException
     * naming the block when its data is not valid deflate data or ends before target.
     */
    private void inflate(int slot, int target) throws IOException {
        if (natives[slot] != 0) {
            inflateNative(slot, target);
            return;
        }
        Inflater inflater = inflaters[slot];
        byte[] bytes = cachedBytes[slot];
        int done = cachedValid[slot];
        int block = cachedBlock[slot];
        try {
            while (done < target) {
                int n = inflater.inflate(bytes, done, target - done);
                done += n;
                if (n == 0) {
                    if (inflater.finished() || inflater.needsDictionary() || !inflater.needsInput()) {
                        break;
                    }
                    if (cachedFed[slot] < cachedCompressed[slot]) {
                        // The inflater has used all it was given, so the array may be refilled.
                        int piece = nextPiece(slot);
                        inflater.setInput(inputs[slot], 0, piece);
                    } else if (padded[slot]) {
                        break;
                    } else {
                        inflater.setInput(new byte[1]);
                        padded[slot] = true;
                    }
                }
            }
        } catch (DataFormatException bad) {
            throw notDeflate(block, bad);
        }
        if (done != target) {
            throw damaged("block " + block + " inflates to fewer than its " + cachedLength[slot] + " bytes");
        }
        cachedValid[slot] = done;
    }

    /**
     * Inflates through the launcher's inflater: it is given the block's next piece whenever it
     * needs more, the last one said to be last. Throws IOException naming the block when its
     * data is not valid deflate data or ends before target.
     */
    private void inflateNative(int slot, int target) throws IOException {
        long inflater = natives[slot];
        int block = cachedBlock[slot];
        int done = cachedValid[slot];
        try {
            for (;;) {
                int n = inflaterRun(inflater, target);
                if (n >= 0) {
                    done = n;
                    break;
                }
                int piece = nextPiece(slot);
                if (piece == 0) {
                    break;
                }
                inflaterInput(inflater, inputs[slot], 0, piece, cachedFed[slot] == cachedCompressed[slot]);
            }
        } catch (IOException bad) {
            throw notDeflate(block, bad);
        }
        if (done < target) {
            throw damaged("block " + block + " inflates to fewer than its " + cachedLength[slot] + " bytes");
        }
        cachedValid[slot] = done;
    }

    /**
     * Reads the slot's block's next compressed bytes, at most INPUT_PIECE of them, into the
     * slot's input array; returns how many (0 once all were given).
     */
    private int nextPiece(int slot) {
        int piece = Math.min(INPUT_PIECE, cachedCompressed[slot] - cachedFed[slot]);
        if (piece <= 0) {
            return 0;
        }
        if (inputs[slot] == null) {
            inputs[slot] = new byte[INPUT_PIECE];
        }
        fetch(cachedStart[slot] + cachedFed[slot], inputs[slot], 0, piece);
        cachedFed[slot] += piece;
        return piece;
    }

    /** The failure of a block whose data an inflater refused, with the inflater's reason. */
    private static IOException notDeflate(int block, Exception bad) {
        IOException failure = damaged("block " + block + " is not valid deflate data (" + bad.getMessage() + ")");
        failure.initCause(bad);
        return failure;
    }

    /** The launcher's inflater of blocks of at most maxBlock bytes against the dictionary (null for none); 0 when refused. */
    private static native long inflaterCreate(byte[] dictionary, int maxBlock);

    /** Begins a block of length bytes; IOException when longer than the inflater's blocks. */
    private static native void inflaterBegin(long inflater, int length) throws IOException;

    /** The block's next compressed bytes, last when they are its final ones. */
    private static native void inflaterInput(long inflater, byte[] bytes, int offset, int count, boolean last)
            throws IOException;

    /**
     * Inflates up to at least target bytes (fewer only at the block's end); how many are out,
     * or -1 when it needs more compressed bytes first. IOException with the reason when the
     * data is not valid.
     */
    private static native int inflaterRun(long inflater, int target) throws IOException;

    /** Copies count of the block's bytes out, from offset on, into target at at. */
    private static native void inflaterCopy(long inflater, int offset, byte[] target, int at, int count)
            throws IOException;

    /**
     * The feature version in a java.specification.version text ("1.8" gives 8, "17" gives 17),
     * 8 when the text is missing or unreadable.
     */
    static int featureVersion(String text) {
        if (text == null) {
            return 8;
        }
        if (text.startsWith("1.")) {
            text = text.substring(2);
        }
        int end = 0;
        while (end < text.length() && Character.isDigit(text.charAt(end))) {
            end++;
        }
        try {
            return end == 0 ? 8 : Integer.parseInt(text.substring(0, end));
        } catch (NumberFormatException huge) {
            return 8;
        }
    }
}
