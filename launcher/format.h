/* The format contract between the builder, the launcher, the bootstrap classes and the tests:
 * resource names and the layout of the application payload. C-compatible, so that the launcher,
 * the builder, the test tools and the launcher's resource script all take their names from here;
 * a renamed resource then fails to compile instead of failing under Wine. */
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
/* The indexed application payload (layout below); executables built before it carry the two
 * archives that follow instead, and still run. */
#define QV_RES_PAYLOAD "PAYLOAD"
#define QV_RES_CLASSES_PACK_GZ "CLASSES_PACK_GZ"
#define QV_RES_RESOURCES_GZ "RESOURCES_GZ"
#define QV_RES_JAR "JAR"

/* ---------------------------------------------------------------------------------------------
 * The application payload (resource PAYLOAD).
 *
 * The application is a class path: an ordered list of JARs and class folders ("jars" below).
 * Every file of every jar is one entry; the bytes of all entries are concatenated into one data
 * stream, which is cut into blocks of QV_PAYLOAD_BLOCK_SIZE bytes (the last one shorter) and
 * each block is compressed on its own, so that one entry is read by inflating only the blocks it
 * spans. The index (header, tables, names) is uncompressed and is read in place, without parsing
 * at start: a name is found through the hash table.
 *
 * All integers are unsigned 32-bit little-endian. Offsets are from the first byte of the
 * payload, except entry data offsets, which are offsets into the uncompressed data stream.
 * Every table lies inside the payload; a reader checks each offset and count against the
 * payload's size before it trusts it.
 *
 * Header, QV_PAYLOAD_HEADER_SIZE bytes at offset 0, as 32-bit words:
 *   [0]  magic QV_PAYLOAD_MAGIC (the bytes "QVP1")
 *   [1]  format version QV_PAYLOAD_VERSION
 *   [2]  header size in bytes (readers skip what they do not know)
 *   [3]  block size: uncompressed bytes per block, a power of two
 *   [4]  data size: length of the uncompressed data stream (at most 0x7FFFFFFF)
 *   [5]  block count = ceil(data size / block size)
 *   [6]  block table offset: block count + 1 words; block i's compressed bytes lie from word i
 *        to word i + 1. A block whose compressed length equals its uncompressed length is
 *        stored as it is; any other block is raw deflate (RFC 1951, no zlib or gzip wrapper).
 *   [7]  jar count
 *   [8]  jar table offset: jar count records of QV_PAYLOAD_JAR_WORDS words
 *   [9]  entry count
 *   [10] entry table offset: entry count records of QV_PAYLOAD_ENTRY_WORDS words
 *   [11] hash slot count, a power of two, at least twice the number of distinct names
 *   [12] hash table offset: slot count words, each an entry index or QV_PAYLOAD_NONE
 *   [13] name pool offset: UTF-8 texts, not terminated, referred to by offset and length
 *   [14] name pool size
 *   [15] main class: name pool offset of its dotted name
 *   [16] main class: length (0 when the application names none)
 *   [17] reserved, 0
 *
 * Jar record, QV_PAYLOAD_JAR_WORDS words:
 *   [0] name offset, [1] name length: the class path element as the builder was given it,
 *       relative to the main JAR's folder where it lies under it (for example "app.jar",
 *       "lib/commons-cli.jar", "classes")
 *   [2] flags: QV_JAR_MULTI_RELEASE when its manifest says "Multi-Release: true";
 *       QV_JAR_FOLDER for a class folder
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
#define QV_PAYLOAD_VERSION 1u
#define QV_PAYLOAD_HEADER_SIZE 72u
#define QV_PAYLOAD_BLOCK_SIZE 1048576u
#define QV_PAYLOAD_MAX_DATA_SIZE 0x7FFFFFFFu
#define QV_PAYLOAD_JAR_WORDS 8u
#define QV_PAYLOAD_ENTRY_WORDS 7u
#define QV_PAYLOAD_NONE 0xFFFFFFFFu
#define QV_JAR_MULTI_RELEASE 1u
#define QV_JAR_FOLDER 2u
#define QV_ENTRY_DIRECTORY 1u
#define QV_FNV_OFFSET_BASIS 2166136261u
#define QV_FNV_PRIME 16777619u

/* ---------------------------------------------------------------------------------------------
 * VM options. The launcher hands the VM at most QV_MAX_VM_OPTIONS options (its output, exit
 * and abort hooks not counted): first its own QV_LAUNCHER_VM_OPTIONS (the application's path,
 * name and version, the class path, the extension folders, the library path), then the two of a
 * security manager when a policy file lies next to the executable, then the VMARGS options. The
 * VMARGS text is cut into options where a space is followed by "-". */
#define QV_MAX_VM_OPTIONS 64
#define QV_LAUNCHER_VM_OPTIONS 6
#define QV_SECURITY_MANAGER_VM_OPTIONS 2

#endif
