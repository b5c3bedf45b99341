// The executable's own full path, as every part of the launcher that names or shows it reads it.
#include "launch.h"

// Reads the executable's full path, as the system reports it, into buffer of PATH_CAPACITY bytes,
// always terminated: a longer path is cut at the capacity (some systems leave a cut path without
// its NUL). Returns the length; 0 with an empty text when the system cannot tell the path.
// *complete, when asked for, is 1 only for a whole path: a cut one would name another file.
size_t ReadExecutablePath(char* buffer, int* complete) {
    DWORD length = GetModuleFileNameA(nullptr, buffer, PATH_CAPACITY);
    if (complete) *complete = length > 0 && length < PATH_CAPACITY;
    if (length >= PATH_CAPACITY) length = PATH_CAPACITY - 1;
    buffer[length] = 0;
    return length;
}
