// The SINGLE test: one running process per executable file name.
#include "launch.h"
#include "instance/instance.h"

// Creates the SINGLE mutex, initially owned. Returns 1 (refuse the start) when another process
// of the same identity already holds the name; otherwise 0, and the handle stays open, never
// released, so that the name stays taken until this process ends. A name that cannot be composed
// refuses nothing.
int SingleInstanceRefused(void) {
    char* name = ComposeObjectName(QV_OBJECT_SINGLE);
    if (!name) return 0;
    SetLastError(0);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    DWORD error = GetLastError();
    MemFree(name);
    if (error != ERROR_ALREADY_EXISTS) return 0;
    if (mutex) CloseHandle(mutex);
    return 1;
}
