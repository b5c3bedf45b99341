// The class cache (CLASSCACHE): the runtime's dynamic class-data sharing archive of the classes
// the application's loader defines, kept per user and per executable in the user's folder for the
// application, made by the first start and mapped by the later ones.
//
// What the runtime checks itself and what is left here (measured on 17 and 25): an archive of
// another runtime is refused, but the runtime then drops its own base archive too, and so does a
// missing or empty file; a truncated archive ends 17 with a fatal error, a damaged one ends both
// unless VerifySharedSpaces is on; a dump into a folder that cannot be written turns the exit
// code into 1. So the archive's name carries the executable's and the runtime's identity, the
// option names only an archive that is there, the dump goes to a file of this process's own that
// is given the archive's name only once it is complete, and the folder is proved writable first.
#include "runtime/runtime_internal.h"

// The archive of this start and, while a dump is under way, the file the runtime writes it to.
static struct {
    char archive[PATH_CAPACITY];
    char dump[PATH_CAPACITY];
    char useOption[OPTION_CAPACITY];
    char dumpOption[OPTION_CAPACITY];
    volatile LONG published;
} ClassSharing;

static const uint32_t DynamicArchiveMagic = 0xf00baba8u;  // how a finished dynamic archive begins
enum {
    CLASS_SHARING_FIRST_VERSION = 17,  // measured there and on 25; dynamic archives came with 13
    CLASS_SHARING_OPTIONS = 3,         // the archive, its verification, the quiet log
    ARCHIVE_UNUSED_DAYS = 14,          // after which another build's archive is removed
};
static const uint64_t FILE_TIME_DAY = 864000000000ull;  // 100 ns units

// Parts of VM options by which the user runs class sharing (or the AOT cache) their own way: the
// launcher then adds none of its own.
static const char* const UserSharingOptions[] = {
    "-Xshare",
    "SharedArchiveFile",
    "ArchiveClassesAtExit",
    "AutoCreateSharedArchive",
    "SharedClassList",
    "DumpLoadedClassList",
    "AOTCache",
    "AOTMode",
};

// FNV-1a over the bytes, continuing from hash.
static uint64_t HashBytes(uint64_t hash, const void* data, size_t size) {
    const unsigned char* bytes = (const unsigned char*)data;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The path, its size and its last write time into the hash; 0 when the file cannot be looked at.
static int HashFileIdentity(uint64_t* hash, const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
    *hash = HashBytes(*hash, path, TextLength(path));
    *hash = HashBytes(*hash, &data.nFileSizeHigh, sizeof data.nFileSizeHigh);
    *hash = HashBytes(*hash, &data.nFileSizeLow, sizeof data.nFileSizeLow);
    *hash = HashBytes(*hash, &data.ftLastWriteTime, sizeof data.ftLastWriteTime);
    return 1;
}

// 1 when the file is there, is no folder and holds at least one byte.
static int FileHasBytes(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeHigh || data.nFileSizeLow);
}

// 1 when the file begins as a finished dynamic archive does (the runtime writes its header last).
static int BeginsAsArchive(const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[4] = {};
    DWORD got = 0;
    int ok = ReadFile(file, head, sizeof head, &got, nullptr) && got == sizeof head &&
             ((uint32_t)head[0] | (uint32_t)head[1] << 8 | (uint32_t)head[2] << 16 | (uint32_t)head[3] << 24) ==
                 DynamicArchiveMagic;
    CloseHandle(file);
    return ok;
}

// The current time as a file time.
static uint64_t Now(void) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime;
}

// Marks the archive as used now (its last write time), at most once a day: the archives of other
// builds or runtimes are removed by age, so that two copies of one application that a user starts
// in turn keep one archive each instead of removing each other's.
static void MarkArchiveUsed(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return;
    uint64_t written = (uint64_t)data.ftLastWriteTime.dwHighDateTime << 32 | data.ftLastWriteTime.dwLowDateTime;
    uint64_t now = Now();
    if (now - written < FILE_TIME_DAY) return;
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME time = {(DWORD)now, (DWORD)(now >> 32)};
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

// Removes the archives and dump files of this executable's name (FOLDER\NAME-*.jsa, *.tmp) that
// no start has used for ARCHIVE_UNUSED_DAYS: earlier builds, other runtimes, a dump whose process
// was ended while it wrote. One a process is writing or mapping right now is kept by the system.
static void RemoveUnusedArchives(const char* folder, const char* baseName) {
    static const char* const patterns[] = {"-*.jsa", "-*.tmp"};
    for (size_t i = 0; i < sizeof patterns / sizeof patterns[0]; ++i) {
        char pattern[PATH_CAPACITY], path[PATH_CAPACITY];
        if (!JoinPath(pattern, sizeof pattern, folder, "\\") || !AppendText(pattern, sizeof pattern, baseName) ||
            !AppendText(pattern, sizeof pattern, patterns[i]))
            return;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            uint64_t written =
                (uint64_t)found.ftLastWriteTime.dwHighDateTime << 32 | found.ftLastWriteTime.dwLowDateTime;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                Now() - written < ARCHIVE_UNUSED_DAYS * FILE_TIME_DAY)
                continue;
            if (JoinPath(path, sizeof path, folder, "\\") && AppendText(path, sizeof path, found.cFileName) &&
                !EqualsIgnoreCase(path, ClassSharing.archive)) {
                SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

// The hexadecimal digits of the value, 16 of them, terminated.
static void HexDigits(uint64_t value, char* digits) {
    for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 15];
    digits[16] = 0;
}

// Adds the class cache's options to the list: the archive to map when this executable's archive
// for this runtime is there, else the file to dump the classes into at exit. Adds none, silently,
// when the runtime is older than 17 or has no base archive, when the user's options run class
// sharing their own way, when the list has no room, or when the user's folder for the application
// cannot be made or written (the application then starts as it would without the flag).
void AddClassSharingOptions(VmOptionList* list) {
    RuntimeDiscoveryRecord* d = &RuntimeDiscovery;
    ClassSharing.archive[0] = ClassSharing.dump[0] = 0;
    if (list->count + CLASS_SHARING_OPTIONS > list->room) return;
    for (int i = 0; i < list->count; ++i)
        for (size_t j = 0; j < sizeof UserSharingOptions / sizeof UserSharingOptions[0]; ++j)
            if (FindText(list->options[i], UserSharingOptions[j])) return;
    if (RuntimeReleaseVersion() < CLASS_SHARING_FIRST_VERSION) return;
    char vm[PATH_CAPACITY], base[PATH_CAPACITY], executable[PATH_CAPACITY], folder[PATH_CAPACITY],
        executableFolder[PATH_CAPACITY], baseName[PATH_CAPACITY];
    int complete = 0;
    ReadExecutablePath(executable, &complete);
    if (!complete || !JoinPath(vm, sizeof vm, d->vmDirectory, "\\jvm.dll") ||
        !JoinPath(base, sizeof base, d->vmDirectory, "\\classes.jsa") || !FileHasBytes(base))
        return;
    uint64_t key = 14695981039346656037ull;
    if (!HashFileIdentity(&key, executable) || !HashFileIdentity(&key, vm) || !HashFileIdentity(&key, base)) return;
    if (!ExecutableFolderAndBaseName(executableFolder, baseName) || !UserDataFolder(folder)) return;
    if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
    char digits[17], pid[17];  // the process id is the last 8 of its digits
    HexDigits(key, digits);
    HexDigits(GetCurrentProcessId(), pid);
    // a ";" in the path (an executable's name may hold one) the runtime would read as the line
    // between a base and a top archive
    if (!JoinPath(ClassSharing.archive, PATH_CAPACITY, folder, "\\") ||
        !AppendText(ClassSharing.archive, PATH_CAPACITY, baseName) ||
        !AppendText(ClassSharing.archive, PATH_CAPACITY, "-") ||
        !AppendText(ClassSharing.archive, PATH_CAPACITY, digits) ||
        !AppendText(ClassSharing.archive, PATH_CAPACITY, ".jsa") || FindText(ClassSharing.archive, ";")) {
        ClassSharing.archive[0] = 0;
        return;
    }
    const char* option;
    if (FileHasBytes(ClassSharing.archive)) {
        if (!CopyText(ClassSharing.useOption, OPTION_CAPACITY, "-XX:SharedArchiveFile=") ||
            !AppendText(ClassSharing.useOption, OPTION_CAPACITY, ClassSharing.archive))
            return;
        option = ClassSharing.useOption;
        MarkArchiveUsed(ClassSharing.archive);
    } else {
        RemoveUnusedArchives(folder, baseName);
        // the dump's own file, beside the archive, made here to prove the folder writable
        if (!CopyText(ClassSharing.dump, PATH_CAPACITY, ClassSharing.archive) ||
            !AppendText(ClassSharing.dump, PATH_CAPACITY, ".") ||
            !AppendText(ClassSharing.dump, PATH_CAPACITY, pid + 8) ||
            !AppendText(ClassSharing.dump, PATH_CAPACITY, ".tmp") ||
            !CopyText(ClassSharing.dumpOption, OPTION_CAPACITY, "-XX:ArchiveClassesAtExit=") ||
            !AppendText(ClassSharing.dumpOption, OPTION_CAPACITY, ClassSharing.dump)) {
            ClassSharing.dump[0] = 0;
            return;
        }
        HANDLE file =
            CreateFileA(ClassSharing.dump, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ClassSharing.dump[0] = 0;
            return;
        }
        CloseHandle(file);
        option = ClassSharing.dumpOption;
    }
    ClassSharing.published = 0;
    list->options[list->count++] = (char*)option;
    // a damaged archive is then refused instead of ending the VM (a few ms for tens of MiB)
    list->options[list->count++] = (char*)"-XX:+VerifySharedSpaces";
    // what the dump skips and why goes to the VM's output, which is the application's log
    list->options[list->count++] = (char*)"-Xlog:cds=off,cds+dynamic=off";
}

// After the VM ended (its exit hook, or DestroyJavaVM returned): gives a finished dump the
// archive's name, so that a later start maps it; a dump that failed (the runtime removes its file)
// or was cut short (no header) is removed, and so is one that a concurrent start published first.
// Runs once; does nothing when this start made no dump.
void PublishClassArchive(void) {
    if (!ClassSharing.dump[0] || InterlockedExchange(&ClassSharing.published, 1)) return;
    if (!FileHasBytes(ClassSharing.dump) || !BeginsAsArchive(ClassSharing.dump) ||
        !MoveFileExA(ClassSharing.dump, ClassSharing.archive, MOVEFILE_WRITE_THROUGH)) {
        SetFileAttributesA(ClassSharing.dump, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(ClassSharing.dump);
    }
}
