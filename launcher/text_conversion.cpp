// Texts from bytes to UTF-16 through the system's conversions, for what the launcher shows: the
// texts that reach a box or the console as bytes (what the VM printed, texts the builder stored,
// paths) are made UTF-16 here.
#include "launch.h"

// A new UTF-16 text on the heap (the caller frees it) from the NUL-terminated bytes: read as
// UTF-8 when utf8First is set and they are valid UTF-8 (ASCII is both), else in the ANSI code
// page. Null for null, or when the heap refuses; empty bytes give an empty text.
WideChar* NewWideFromBytes(const char* text, int utf8First) {
    if (!text) return nullptr;
    int length = (int)TextLength(text);
    UINT codePage = CP_ACP;
    int units = 0;
    if (length && utf8First) {
        units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
        if (units > 0) codePage = CP_UTF8;
    }
    if (length && codePage == CP_ACP) units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (units < 0) units = 0;
    WideChar* wide = (WideChar*)MemAlloc(((size_t)units + 1) * sizeof(WideChar));
    if (!wide) return nullptr;
    if (units) units = MultiByteToWideChar(codePage, 0, text, length, (wchar_t*)wide, units);
    wide[units > 0 ? units : 0] = 0;
    return wide;
}

// The executable's file name (after the last backslash of its module path, extension included)
// as a new UTF-16 text on the heap, whatever the length of its folder; an empty text when the
// system cannot tell the path, null when the heap refuses.
WideChar* NewExecutableFileName(void) {
    enum { LONGEST_PATH = 32768 };
    WideChar* path = (WideChar*)MemAlloc(LONGEST_PATH * sizeof(WideChar));
    if (!path) return nullptr;
    DWORD length = GetModuleFileNameW(nullptr, (wchar_t*)path, LONGEST_PATH);
    if (length == 0 || length >= LONGEST_PATH) length = 0;
    path[length] = 0;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == '\\') start = i + 1;
    size_t i = 0;
    for (; path[start + i]; ++i) path[i] = path[start + i];
    path[i] = 0;
    return path;
}
