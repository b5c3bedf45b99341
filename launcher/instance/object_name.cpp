// Names of the kernel objects by which the starts of one executable find each other.
#include "launch.h"
#include "instance/instance.h"

// Returns a new QV_OBJECT_NAME_CAPACITY-byte text QV_OBJECT_NAME_PREFIX + namePart + ":" + the file name of the
// running executable (its full path after the last backslash, as the system reports it). The
// caller frees it. Parts or paths too long for the buffer are cut, never overrun. Null when the
// heap refuses.
char* ComposeObjectName(const char* namePart) {
    char* name = (char*)MemAlloc(QV_OBJECT_NAME_CAPACITY);
    char* path = (char*)MemAlloc(PATH_CAPACITY);
    if (!name || !path) {
        MemFree(name);
        MemFree(path);
        return nullptr;
    }
    ReadExecutablePath(path, nullptr);
    char* slash = FindLastChar(path, '\\');
    CopyText(name, QV_OBJECT_NAME_CAPACITY, QV_OBJECT_NAME_PREFIX);
    AppendText(name, QV_OBJECT_NAME_CAPACITY, namePart);
    AppendText(name, QV_OBJECT_NAME_CAPACITY, ":");
    AppendText(name, QV_OBJECT_NAME_CAPACITY, slash ? slash + 1 : path);
    MemFree(path);
    return name;
}
