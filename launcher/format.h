/* The format contract between the builder, the launcher, the bootstrap classes and the tests:
 * resource names, the launch flag words, the TARGET_VERSION layout, the bootstrap classes, the
 * kernel objects and the forwarding block by which starts of one executable meet, and the layout
 * of the application payload. C-compatible and usable by windres (only #define lines outside the
 * RC_INVOKED guard), so that the launcher, the builder, the test tools and the launcher's resource
 * script all take their names from here; a renamed resource then fails to compile instead of
 * failing under Wine. */
#ifndef QUORVEL_FORMAT_H
#define QUORVEL_FORMAT_H

/* ---------------------------------------------------------------------------------------------
 * RT_RCDATA resources that carry the application (written by the builder, read by the launcher
 * and handed to PackLoader). */
#define QV_RES_EXTFLAGS "EXTFLAGS"
#define QV_RES_RELATIVE_CLASSPATH "RELATIVE_CLASSPATH"
#define QV_RES_VMARGS "VMARGS"
#define QV_RES_TARGET_VERSION "TARGET_VERSION"
#define QV_RES_SPLASH_IMAGE "SPLASH_IMAGE"
#define QV_RES_SPLASH_PATH "SPLASH_PATH"
/* The page where Java can be got (quorvel build --java-url): an http or https address with a
 * host, in printable ASCII without blanks, at most QV_JAVA_URL_MAX_LENGTH characters and a NUL,
 * that the boxes of the failures "no runtime" and "runtime too old" offer to open. Absent, or
 * not of that form: they offer nothing. */
#define QV_RES_JAVA_URL "JAVA_URL"
#define QV_JAVA_URL_MAX_LENGTH 2047
/* The indexed application payload (layout below); executables built before it carry the two
 * archives that follow instead, and still run. */
#define QV_RES_PAYLOAD "PAYLOAD"
#define QV_RES_CLASSES_PACK_GZ "CLASSES_PACK_GZ"
#define QV_RES_RESOURCES_GZ "RESOURCES_GZ"
#define QV_RES_JAR "JAR"

/* ---------------------------------------------------------------------------------------------
 * EXTFLAGS: a text of flag words (the builder writes them upper-case, comma-separated; the
 * launcher upper-cases the text and looks for each word anywhere in it). */
#define QV_FLAG_SERVER "SERVER" /* prefer the server VM of a runtime that has both */
#define QV_FLAG_SHARE "SHARE"   /* one serving instance; later starts forward their command line */
#define QV_FLAG_SINGLE "SINGLE" /* one running instance; a later start brings its window forward, ends with 0 */
#define QV_FLAG_NOLOG "NOLOG"   /* the application's output is not written to a log file */
/* no VM options files are read (the builder's --no-vmoptions-file) */
#define QV_FLAG_NO_VMOPTIONS "NOVMOPTIONS"
/* on Java 17 and later, the classes the application's loader defines are kept in a class-data
 * sharing archive in the user's folder for the application, LOCALAPPDATA\NAME\NAME-KEY.jsa (KEY
 * from the executable's and the runtime's path, size and time), made as the first start ends and
 * mapped by the later ones (launcher/runtime/class_sharing.cpp) */
#define QV_FLAG_CLASS_CACHE "CLASSCACHE"
/* Every word, in the order the builder names them; the builder checks and prints --flags by
 * this list. */
#define QV_FLAG_WORDS(ROW) \
    ROW(QV_FLAG_SERVER)    \
    ROW(QV_FLAG_SHARE) ROW(QV_FLAG_SINGLE) ROW(QV_FLAG_NOLOG) ROW(QV_FLAG_NO_VMOPTIONS) ROW(QV_FLAG_CLASS_CACHE)

/* ---------------------------------------------------------------------------------------------
 * TARGET_VERSION: the minimum runtime version. Bytes 0..3 hold the packed version, unsigned
 * 32-bit little-endian, major << 24 | minor << 16 | micro << 8 (the launcher packs the running
 * VM's java.runtime.version the same way and compares unsigned); from byte 4 on, the version's
 * display text for the message, NUL-terminated. Fewer than 4 bytes state no minimum. */
#define QV_TARGET_VERSION_NUMBER_SIZE 4u
#define QV_TARGET_VERSION_TEXT_OFFSET 4u
#define QV_VERSION_MAJOR_SHIFT 24
#define QV_VERSION_MINOR_SHIFT 16
#define QV_VERSION_MICRO_SHIFT 8

/* ---------------------------------------------------------------------------------------------
 * The bootstrap classes: every class the launcher defines, one RT_RCDATA resource holding one
 * class file each, defined with no loader (the boot loader). One row per class:
 *   ROW(class name as DefineClass takes it, resource name, class file under the folder of the
 *       built bootstrap classes, class-file major version, when the launcher defines it)
 * The class file FOLDERS/NAME.class is compiled from bootstrap/FOLDERS/NAME.java, at major
 * version 46 (Java 1.2: the classes every runtime must load before the application's loader) or
 * 49 (Java 5: the loader and its helpers). The launcher's resource script, the launcher's define
 * steps, the builder's list of the resources a launcher must carry and the build of the classes
 * all expand or read this table; a new class is one row here and its .java file. */
#define QV_DEFINE_BEFORE_LOADER 1 /* always, before the loader; missing: "Class not found" */
#define QV_DEFINE_UNLESS_NOLOG 2  /* the log stream, unless NOLOG; missing: no log, silently */
#define QV_DEFINE_FROM_JAVA_5 3   /* the uncaught-exception handler, on 1.5 and later; silent */
#define QV_DEFINE_AS_LOADER 4     /* the application's loader, after every class above */
/* a helper of the 49.0 loader, before it where the runtime takes it; refused or missing:
 * silently, and the loader then fails */
#define QV_DEFINE_FOR_LOADER 5
#define QV_BOOTSTRAP_CLASSES(ROW)                                                                                     \
    ROW("URLConnection", URL_CONNECTION, "URLConnection.class", 46, QV_DEFINE_BEFORE_LOADER)                          \
    ROW("URLStreamHandler", URL_STREAM_HANDLER, "URLStreamHandler.class", 46, QV_DEFINE_BEFORE_LOADER)                \
    ROW("FileLogStream", FILELOG_STREAM, "FileLogStream.class", 46, QV_DEFINE_UNLESS_NOLOG)                           \
    ROW("UncaughtHandler", UNCAUGHT_HANDLER, "UncaughtHandler.class", 46, QV_DEFINE_FROM_JAVA_5)                      \
    ROW("quorvel/protocol/quorvel/Payload", PAYLOAD_INDEX, "quorvel/protocol/quorvel/Payload.class", 49,              \
        QV_DEFINE_FOR_LOADER)                                                                                         \
    ROW("quorvel/protocol/quorvel/Handler", URL_HANDLER, "quorvel/protocol/quorvel/Handler.class", 49,                \
        QV_DEFINE_FOR_LOADER)                                                                                         \
    ROW("quorvel/protocol/quorvel/Connection", URL_ENTRY_CONNECTION, "quorvel/protocol/quorvel/Connection.class", 49, \
        QV_DEFINE_FOR_LOADER)                                                                                         \
    ROW("quorvel/protocol/quorvel/EntryStream", ENTRY_STREAM, "quorvel/protocol/quorvel/EntryStream.class", 49,       \
        QV_DEFINE_FOR_LOADER)                                                                                         \
    ROW("quorvel/protocol/quorvel/JarImage", JAR_IMAGE, "quorvel/protocol/quorvel/JarImage.class", 49,                \
        QV_DEFINE_FOR_LOADER)                                                                                         \
    ROW("EarlierArchives", EARLIER_ARCHIVES, "EarlierArchives.class", 49, QV_DEFINE_FOR_LOADER)                       \
    ROW("ClassPathFiles", CLASS_PATH_FILES, "ClassPathFiles.class", 49, QV_DEFINE_FOR_LOADER)                         \
    ROW("PackLoader", PACK_LOADER, "PackLoader.class", 49, QV_DEFINE_AS_LOADER)
/* The resource names of the table's rows as C texts, for code that names one row. */
#define QV_RES_URL_CONNECTION "URL_CONNECTION"
#define QV_RES_URL_STREAM_HANDLER "URL_STREAM_HANDLER"
#define QV_RES_FILELOG_STREAM "FILELOG_STREAM"
#define QV_RES_UNCAUGHT_HANDLER "UNCAUGHT_HANDLER"
#define QV_RES_PACK_LOADER "PACK_LOADER"
#define QV_RES_PAYLOAD_INDEX "PAYLOAD_INDEX"
#define QV_RES_URL_HANDLER "URL_HANDLER"
#define QV_RES_URL_ENTRY_CONNECTION "URL_ENTRY_CONNECTION"
#define QV_RES_ENTRY_STREAM "ENTRY_STREAM"
#define QV_RES_EARLIER_ARCHIVES "EARLIER_ARCHIVES"
#define QV_RES_JAR_IMAGE "JAR_IMAGE"
#define QV_RES_CLASS_PATH_FILES "CLASS_PATH_FILES"
/* The loader of executables whose builder carried a ClassicLoader class and the application as
 * one JAR resource (QV_RES_JAR); this launcher carries no such class, but runs such executables. */
#define QV_RES_CLASSIC_LOADER "CLASSIC_LOADER"

/* ---------------------------------------------------------------------------------------------
 * Starts of one executable meet through kernel objects named
 *   QV_OBJECT_NAME_PREFIX + part + ":" + the executable's file name (its path after the last
 *   backslash), cut at QV_OBJECT_NAME_CAPACITY - 1 bytes. */
#define QV_OBJECT_NAME_PREFIX "QUORVEL:"
#define QV_OBJECT_NAME_CAPACITY 292
#define QV_OBJECT_SINGLE "SINGLE" /* mutex held for the life of a SINGLE process */
/* paging-file mapping of QV_SINGLE_BLOCK_SIZE bytes made by the SINGLE process once it holds the
 * mutex, for its life: at 0 its process id (unsigned 32-bit little-endian), so that a refused
 * start can pass it the foreground and bring its window to the front */
#define QV_OBJECT_SINGLE_PROCESS "SINGLE_PROCESS"
#define QV_SINGLE_BLOCK_SIZE 4
#define QV_OBJECT_SYNCHRONIZE "SYNCHRONIZE"         /* mutex a SHARE start holds while it decides */
#define QV_OBJECT_FORWARD_BLOCK "SHARED_MEMORY"     /* paging-file mapping of the forwarding block */
#define QV_OBJECT_FORWARD_READ "SHARED_MEMORY_READ" /* auto-reset event: the text was taken */

/* The forwarding block (QV_FORWARD_BLOCK_SIZE bytes), unsigned 32-bit little-endian words:
 *   at 0  the serving instance's process id, at 4 its listener thread id (written by the serving
 *         instance when it starts serving)
 *   at 8  the forward's state: 0 none (or withdrawn); an identity 1..0x7FFFFFFF offered by the
 *         forwarding start; the identity | QV_FORWARD_TAKEN once the serving instance took it.
 *         Both sides change it with an atomic compare-and-exchange only: a forward is taken at
 *         most once, and a start that withdraws it after its wait knows whether it was taken.
 *   at 12 the argument count N (the program name included, so at least 1)
 *   at 16 the arguments' length L in UTF-16 code units
 *   at 20 the arguments: each one's UTF-16 code units as typed, followed by one zero unit, so
 *         that empty arguments and line feeds survive; L units in all, at most
 *         QV_FORWARD_TEXT_CAPACITY bytes. A command line that does not fit is not forwarded.
 * A forwarding start holds the SYNCHRONIZE mutex (waiting at most QV_FORWARD_MUTEX_WAIT_MS for
 * it), sets the state to 0, writes the arguments, offers its identity, and posts
 * QV_FORWARD_MESSAGE to the listener with the identity as the message's wParam, again every
 * QV_FORWARD_REPOST_MS. The listener takes only the identity it was posted, and only while it is
 * offered; it copies the arguments before it takes them, then signals QV_OBJECT_FORWARD_READ so
 * that the start looks at the state at once. After QV_FORWARD_ACK_TIMEOUT_MS without the taken
 * state the start withdraws its identity and runs the application as an instance of its own,
 * unless the withdrawal finds it taken. No start waits longer than these bounds. */
#define QV_FORWARD_BLOCK_SIZE 2048
#define QV_FORWARD_PROCESS_ID_OFFSET 0
#define QV_FORWARD_THREAD_ID_OFFSET 4
#define QV_FORWARD_STATE_OFFSET 8
#define QV_FORWARD_COUNT_OFFSET 12
#define QV_FORWARD_LENGTH_OFFSET 16
#define QV_FORWARD_TEXT_OFFSET 20
#define QV_FORWARD_TEXT_CAPACITY (QV_FORWARD_BLOCK_SIZE - QV_FORWARD_TEXT_OFFSET)
#define QV_FORWARD_TAKEN 0x80000000u
#define QV_FORWARD_MESSAGE 0x8702 /* WM_APP + 0x702 */
#define QV_FORWARD_ACK_TIMEOUT_MS 5000
#define QV_FORWARD_REPOST_MS 1000
#define QV_FORWARD_POLL_MS 50
#define QV_FORWARD_MUTEX_WAIT_MS 60000

/* ---------------------------------------------------------------------------------------------
 * The application payload (resource PAYLOAD).
 *
 * The application is a class path: an ordered list of JARs and class folders ("jars" below).
 * Every file of every jar is one entry; the bytes of all entries lie in one data stream, which is
 * cut into blocks of QV_PAYLOAD_BLOCK_SIZE bytes (the last one shorter) and each block is
 * compressed on its own, so that one entry is read by inflating only the blocks it spans, and only
 * as far as the entry ends. Bytes of the stream that no entry holds are zeros. The index (jar
 * table, entry table, hash table, name pool) is cut into chunks of QV_PAYLOAD_INDEX_CHUNK_SIZE
 * bytes, each one raw deflate stream, that a reader inflates, each chunk when a lookup first reads
 * in it, and reads in place, without parsing: a name is found through the hash table. So the start
 * of an application inflates the few chunks that its first lookups touch and not the whole index
 * (2.4 MiB for a class path of 26,000 entries: opening took 5.4-8.3 ms inflating it whole, 0.3-0.5
 * ms now), for about 2 % more index bytes (0.03 % of the payload).
 *
 * Why blocks of 32 KiB and a preset dictionary: an application that loads its classes in no
 * order the layout can foresee (a few thousand classes spread over the whole class path) pays,
 * for each class, the inflation of its block up to the class's end: half a block on average.
 * With blocks of 256 KiB that was 36 times the class bytes wanted and three times plain java's
 * time; with 32 KiB it is about five times a class file's own bytes (16 KiB against ~3.5 KB),
 * and that inflation is the whole of what scattered loading costs beyond plain java (read from
 * stored blocks, the same loads take 0.85 of plain java's time). Small blocks compress worse on
 * their own, so every block is deflated against one preset dictionary of the text that class
 * files share (the constant pool strings found in most of them: "Code", "()V",
 * "java/lang/Object", ...). Measured on 50 MB of class-heavy Debian JARs, the blocks against the
 * JARs' size: 256 KiB 0.71; 64 KiB 0.73, with the dictionary 0.72; 32 KiB 0.76 and 0.73; 16 KiB
 * 0.80 and 0.76; 8 KiB 0.85 and 0.79 (the index adds about 0.014). The payload is held to 0.75
 * of the JARs, so 32 KiB with the dictionary is the smallest block that keeps to it. What a
 * scattered load inflates is then cut by the layout: the builder takes each jar's class files,
 * then its other files, in the JAR's own order (which keeps a package's classes together), and
 * gathers them into groups that each fit in one block, so that no entry smaller than a block is
 * split between two (one that would run past its block's end begins the next block, the rest
 * left as zeros; one of a block's size or more begins a block, and the next group fills the rest
 * of its last block). Within a group the entries lie smallest first: a load inflates its block
 * from the start to the entry's end, so that order passes over the fewest bytes on average
 * (11 KiB a class against 20 KiB, over 50 MB of Debian JARs: scattered loads 1.40 to 1.12 of
 * plain java's time, shuffled, and 1.22 to 1.00 in class path order), for 0.4 % more payload
 * (0.748 of the JARs against 0.744) and 16 % more uncompressed stream, which no reader holds.
 * Where the build is given the order in which the application loads its classes (a class
 * loading log of a real run, --class-order), those entries lie first, grouped into blocks the
 * same way but kept in that order, so that a start loading them so reads forward through each
 * block: FOP's start inflates 8.8 MB for its 8.6 MB of classes instead of 18.6 MB, for 0.08 %
 * more payload. Readers rely on none of this: they find each entry by its offset and length.
 *
 * Where a reader reads the blocks from: the launcher hands the loader the payload where it lies
 * in the loaded image, and with it the executable's path and the offset in that file of the
 * PAYLOAD resource's bytes (from the image's own section headers: the section's PointerToRawData
 * plus the resource's distance from its VirtualAddress). Every page of the image that an
 * inflation touches would join the process's working set (on Linux's mappings the pages around
 * it too), so after a few thousand scattered loads nearly the whole payload was resident, where
 * plain java reads its JARs into the heap with file reads, which the system caches outside the
 * process. So the loader reads each block's compressed bytes and the index chunks with
 * positional reads of the file into arrays it reuses (one per cache slot, a piece of 8 KiB at a
 * time): the peak after 3,000 scattered loads from 50 MB fell from 158-167 to 128-132 MiB on
 * JDK 17 and from 172-175 to 139-143 MiB on JDK 25, 0.89-0.96 of plain java's (was 1.10-1.22),
 * the time unchanged. It does so only when the file opens and holds at that offset the same
 * header, block table, index chunk table and dictionary (the same CRC-32 of each) as the image;
 * otherwise (a path this runtime cannot open, such as a Windows path seen by a VM on another
 * system, or a file that differs) it reads the image.
 *
 * What inflates them: the launcher's own raw deflate decoder (launcher/inflate/inflate.h), as
 * five natives it registers on the reader's class once it has defined it: Payload.inflaterCreate
 * ([BI)J, inflaterBegin (JI)V, inflaterInput (J[BIIZ)V, inflaterRun (JI)I and inflaterCopy
 * (JI[BII)V (one decoder a cache slot, holding the dictionary and the slot's block; a block
 * begun, given its compressed bytes a piece at a time, inflated on up to what a read wants, as
 * zlib's inflate would, and the read's bytes copied out). On these blocks it
 * is 1.6-1.7 times as fast as the runtime's zlib (50 MB of class-heavy JARs: a whole block 56
 * against 98 us, a block's first 4 KiB 12 against 18 us), and inflation is what scattered loads
 * pay beyond plain java: 3,000 classes from 50 MB, shuffled, 1.14 to 0.99 of plain java's time
 * on JDK 17. Where the natives are missing (a reader in a VM that no launcher started, such as
 * the builder's tests') the reader uses the runtime's Inflater; the blocks are plain raw deflate
 * either way.
 *
 * All integers are unsigned 32-bit little-endian. The header and the block table lie in the
 * payload itself and their offsets (header words [6] and [17]) and the block table's words are
 * offsets from the first byte of the payload. The offsets of the jar, entry and hash tables and
 * of the name pool (words [8], [10], [12], [13]) are offsets into the inflated index; names are
 * offsets into the name pool; entry data offsets are offsets into the uncompressed data stream.
 * A reader checks each offset and count against the size of what it lies in before it trusts it.
 *
 * Payload layout: header, block table, index chunk table, dictionary, index chunks, blocks.
 * Nothing before the blocks depends on their contents but the block table's offsets: the builder
 * compresses the index first and writes each block at its place as soon as it and the blocks
 * before it are compressed, the header and block table last.
 *
 * Header, QV_PAYLOAD_HEADER_SIZE bytes at offset 0, as 32-bit words:
 *   [0]  magic QV_PAYLOAD_MAGIC (the bytes "QVP1")
 *   [1]  format version QV_PAYLOAD_VERSION
 *   [2]  header size in bytes (readers skip what they do not know)
 *   [3]  block size: uncompressed bytes per block, a power of two
 *   [4]  data size: length of the uncompressed data stream (at most 0x7FFFFFFF)
 *   [5]  block count = ceil(data size / block size)
 *   [6]  block table offset in the payload: block count + 1 words; block i's compressed bytes
 *        lie from word i to word i + 1. A block whose compressed length equals its uncompressed
 *        length is stored as it is; any other block is raw deflate (RFC 1951, no zlib or gzip
 *        wrapper).
 *   [7]  jar count
 *   [8]  jar table offset in the index: jar count records of QV_PAYLOAD_JAR_WORDS words
 *   [9]  entry count
 *   [10] entry table offset in the index: entry count records of QV_PAYLOAD_ENTRY_WORDS words
 *   [11] hash slot count, a power of two, at least twice the number of distinct names
 *   [12] hash table offset in the index: slot count words, each an entry index or
 *        QV_PAYLOAD_NONE
 *   [13] name pool offset in the index: UTF-8 texts, not terminated, referred to by offset
 *        (into the pool) and length
 *   [14] name pool size
 *   [15] main class: name pool offset of its dotted name
 *   [16] main class: length (0 when the application names none)
 *   [17] index stream offset in the payload: where the first index chunk's bytes begin
 *   [18] index stream size: the compressed bytes of all index chunks, which lie one after the
 *        other from [17] on
 *   [19] index size: the bytes the index chunks inflate to, exactly, together
 *   [20] dictionary offset in the payload (from version 3 on)
 *   [21] dictionary size, at most QV_PAYLOAD_MAX_DICTIONARY bytes; 0 for none. Every block
 *        that is not stored is raw deflate with these bytes as its preset dictionary (zlib's
 *        deflateSetDictionary and inflateSetDictionary, set before its first byte).
 *   [22] index chunk size: the index bytes each chunk inflates to (the last one fewer), a power
 *        of two (from version 4 on); chunk count = ceil(index size / chunk size)
 *   [23] index chunk table offset in the payload: chunk count + 1 words; chunk i's compressed
 *        bytes, raw deflate with no dictionary, lie from word i to word i + 1, within the index
 *        stream, and inflate to exactly the index bytes from i * chunk size on.
 * Readers still read the earlier versions: 3 (an 88-byte header without words [22] and [23]:
 * the index is one raw deflate stream, read as a single chunk) and 2 (executables built before
 * blocks of 32 KiB: an 80-byte header without words [20] and [21] either, no dictionary, blocks
 * of 256 KiB).
 *
 * Jar record, QV_PAYLOAD_JAR_WORDS words:
 *   [0] name offset, [1] name length: the class path element as the builder was given it,
 *       relative to the main JAR's folder where it lies under it (for example "app.jar",
 *       "lib/commons-cli.jar", "classes")
 *   [2] flags: QV_JAR_MULTI_RELEASE when its manifest says "Multi-Release: true";
 *       QV_JAR_FOLDER for a class folder; QV_JAR_AS_FILE when the application is built to run
 *       from real files (every jar has it then, and the loader reads it from the first): at
 *       start each jar is written as a JAR file to the user's cache, checked against the
 *       payload, and the application's loader and java.class.path name those files;
 *       QV_JAR_BY_MANIFEST, with QV_JAR_AS_FILE only, for a jar that a manifest's Class-Path
 *       reached: java.class.path leaves it out, as java's does
 *   [3] entry index of its manifest (META-INF/MANIFEST.MF), or QV_PAYLOAD_NONE
 *   [4] first entry index, [5] entry count: a jar's entries are contiguous in the entry table,
 *       in the order of the JAR's own directory
 *   [6] versions present under META-INF/versions/K/ of a multi-release jar, bit K for K 0..31,
 *   [7] the same for K 32..63 (bit K-32); only K >= 9 are ever set
 *
 * Entry record, QV_PAYLOAD_ENTRY_WORDS words:
 *   [0] name offset, [1] name length: the entry's full name in its jar, "/" separators, no
 *       leading "/"; a directory entry ends in "/"; versioned entries keep their
 *       META-INF/versions/K/ prefix
 *   [2] jar index
 *   [3] flags: QV_ENTRY_DIRECTORY
 *   [4] data offset in the uncompressed stream, [5] data length
 *   [6] next entry of the same name in a later jar (class path order), or QV_PAYLOAD_NONE
 *
 * Hash table: the slot of a name is QvPayloadHash(name bytes) & (slot count - 1), then the
 * following slots in turn (wrapping) until an empty one; a slot holds the index of the first
 * entry, in class path order, of one name. Later entries of that name are reached through [6].
 * QvPayloadHash is 32-bit FNV-1a over the UTF-8 bytes of the name. */
#define QV_PAYLOAD_MAGIC 0x31505651u /* "QVP1" */
#define QV_PAYLOAD_VERSION 4u
#define QV_PAYLOAD_HEADER_SIZE 96u
#define QV_PAYLOAD_VERSION_3 3u /* the index one stream: an 88-byte header */
#define QV_PAYLOAD_HEADER_SIZE_3 88u
#define QV_PAYLOAD_VERSION_2 2u /* no dictionary either: an 80-byte header */
#define QV_PAYLOAD_HEADER_SIZE_2 80u
#define QV_PAYLOAD_INDEX_CHUNK_SIZE 32768u
#define QV_PAYLOAD_BLOCK_SIZE 32768u
#define QV_PAYLOAD_MAX_DICTIONARY 32768u
#define QV_PAYLOAD_MAX_DATA_SIZE 0x7FFFFFFFu
#define QV_PAYLOAD_JAR_WORDS 8u
#define QV_PAYLOAD_ENTRY_WORDS 7u
#define QV_PAYLOAD_NONE 0xFFFFFFFFu
#define QV_JAR_MULTI_RELEASE 1u
#define QV_JAR_FOLDER 2u
#define QV_JAR_AS_FILE 4u
#define QV_JAR_BY_MANIFEST 8u
#define QV_ENTRY_DIRECTORY 1u
#define QV_FNV_OFFSET_BASIS 2166136261u
#define QV_FNV_PRIME 16777619u

/* ---------------------------------------------------------------------------------------------
 * VM options. The launcher hands the VM at most QV_MAX_VM_OPTIONS options (its output, exit
 * and abort hooks not counted): first its own QV_LAUNCHER_VM_OPTIONS (the application's path,
 * name and version, the class path, the extension folders, the library path), then the two of a
 * security manager when a policy file lies next to the executable, then the VMARGS options, then
 * (unless QV_FLAG_NO_VMOPTIONS) those of the file NAME + QV_VMOPTIONS_EXTENSION beside the
 * executable NAME.exe, then those of the file of that name in the user's folder for the
 * application (LOCALAPPDATA\NAME). The VMARGS text is cut into options where a space is followed
 * by "-"; a file holds one option a line (UTF-8). In every option "%NAME%" is the environment
 * variable's value, "%EXEDIR%" the executable's folder and "%%" a percent sign. */
#define QV_VMOPTIONS_EXTENSION ".vmoptions"
#define QV_MAX_VM_OPTIONS 64
#define QV_LAUNCHER_VM_OPTIONS 6
#define QV_SECURITY_MANAGER_VM_OPTIONS 2

#endif
