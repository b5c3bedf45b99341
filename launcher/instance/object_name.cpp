// Names of the kernel objects by which the starts of one executable find each other.
#include "launcher.h"

// Returns a new OPTION_CAPACITY-byte text "QUORVEL:" + namePart + ":" + the file name of the
// running executable (its full path after the last backslash, as the system reports it). The
// caller frees it. Parts or paths too long for the buffer are cut, never overrun. Null when the
// heap refuses.
char* ComposeObjectName(const char* namePart) {
    char* name = (char*)MemAlloc(OPTION_CAPACITY);
    char* path = (char*)MemAlloc(PATH_CAPACITY);
    if (!name || !path) {
        MemFree(name);
        MemFree(path);
        return nullptr;
    }
    ReadExecutablePath(path);
    char* slash = FindLastChar(path, '\\');
    CopyText(name, OPTION_CAPACITY, "QUORVEL:");
    AppendText(name, OPTION_CAPACITY, namePart);
    AppendText(name, OPTION_CAPACITY, ":");
    AppendText(name, OPTION_CAPACITY, slash ? slash + 1 : path);
    MemFree(path);
    return name;
}
