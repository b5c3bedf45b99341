// The executable's own full path, as every part of the launcher that names or shows it reads it,
// and the ANSI spelling of any path the launcher hands on (to the VM's options, to JAVA_HOME).
#include "launch.h"

// The path in the ANSI code page into buffer of PATH_CAPACITY bytes; 1 when every character of
// it could be spelled there (no default character was put in), 0 otherwise.
static int AnsiSpelling(const wchar_t* path, char* buffer) {
    BOOL lossy = FALSE;
    // UTF-8 spells everything and takes neither the flag nor the question.
    int utf8 = GetACP() == CP_UTF8;
    int written = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, path, -1, buffer, PATH_CAPACITY, nullptr,
                                      utf8 ? nullptr : &lossy);
    if (written <= 0) buffer[0] = 0;
    buffer[PATH_CAPACITY - 1] = 0;
    return written > 0 && !lossy;
}

int AnsiPathOf(const wchar_t* path, char* buffer) {
    if (AnsiSpelling(path, buffer)) return 1;
    wchar_t shortForm[PATH_CAPACITY];
    DWORD shortLength = GetShortPathNameW(path, shortForm, PATH_CAPACITY);
    if (shortLength > 0 && shortLength < PATH_CAPACITY && AnsiSpelling(shortForm, buffer)) return 1;
    AnsiSpelling(path, buffer);  // for captions and names, which need not name the file
    return 0;
}

// Reads the executable's full path into buffer of PATH_CAPACITY bytes, always terminated, as
// AnsiPathOf gives it. Returns the length; 0 with an empty text when the system cannot tell the
// path. *complete, when asked for, is 1 only for a whole path that names the file: a cut one
// would name another, and so would one spelled with default characters (when not even the short
// form can be spelled, the launcher goes on as if it did not know where it lies).
size_t ReadExecutablePath(char* buffer, int* complete) {
    wchar_t wide[PATH_CAPACITY];
    DWORD length = GetModuleFileNameW(nullptr, wide, PATH_CAPACITY);
    int whole = length > 0 && length < PATH_CAPACITY;
    if (whole) {
        wide[length] = 0;
        whole = AnsiPathOf(wide, buffer);
    } else {
        length = GetModuleFileNameA(nullptr, buffer, PATH_CAPACITY);
        if (length >= PATH_CAPACITY) length = PATH_CAPACITY - 1;
        buffer[length] = 0;
    }
    if (complete) *complete = whole;
    return TextLength(buffer);
}
