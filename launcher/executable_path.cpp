// The executable's own full path, as every part of the launcher that names or shows it reads it.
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

// Reads the executable's full path into buffer of PATH_CAPACITY bytes, always terminated, in the
// ANSI code page that the rest of the launcher and the VM's options speak. A path with characters
// that code page cannot spell (a folder named in another script) is given in its short form,
// which the system makes of such names, so that the runtime next to it is still found and the
// VM still gets paths that name real files. Returns the length; 0 with an empty text when the
// system cannot tell the path. *complete, when asked for, is 1 only for a whole path that names
// the file: a cut one would name another, and so would one spelled with default characters
// (when not even the short form can be spelled, the launcher goes on as if it did not know where
// it lies).
size_t ReadExecutablePath(char* buffer, int* complete) {
    wchar_t wide[PATH_CAPACITY];
    DWORD length = GetModuleFileNameW(nullptr, wide, PATH_CAPACITY);
    int whole = length > 0 && length < PATH_CAPACITY;
    if (whole) {
        wide[length] = 0;
        wchar_t shortForm[PATH_CAPACITY];
        DWORD shortLength = 0;
        if (!AnsiSpelling(wide, buffer)) {
            shortLength = GetShortPathNameW(wide, shortForm, PATH_CAPACITY);
            whole = shortLength > 0 && shortLength < PATH_CAPACITY && AnsiSpelling(shortForm, buffer);
            if (!whole) AnsiSpelling(wide, buffer);  // for the box caption and object names
        }
    } else {
        length = GetModuleFileNameA(nullptr, buffer, PATH_CAPACITY);
        if (length >= PATH_CAPACITY) length = PATH_CAPACITY - 1;
        buffer[length] = 0;
    }
    if (complete) *complete = whole;
    return TextLength(buffer);
}
