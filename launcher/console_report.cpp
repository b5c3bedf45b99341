// Console programs: the builder marks the executable with the console subsystem (quorvel build
// --console), and the launcher reads the mark from its own image at run time. The VM's standard
// streams are then the console's (the builder leaves the log stream out unless asked for one),
// and every message goes to standard error instead of a box.
#include "launch.h"
#include "messages.h"

// 1 when the executable's optional header names the console subsystem, read once from the image
// the system mapped.
int IsConsoleProgram(void) {
    static int known = -1;
    if (known < 0) {
        const unsigned char* image = (const unsigned char*)GetModuleHandleW(nullptr);
        const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)image;
        const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(image + dos->e_lfanew);
        known = nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI ? 1 : 0;
    }
    return known;
}

// The decimal digits of a non-negative number into the buffer (at least 12 units).
static void DecimalText(WideChar* buffer, unsigned value) {
    WideChar reversed[12];
    int n = 0;
    do {
        reversed[n++] = (WideChar)('0' + value % 10);
        value /= 10;
    } while (value && n < (int)(sizeof reversed / sizeof reversed[0]));
    for (int i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
    buffer[n] = 0;
}

// Writes the UTF-16 text to the handle: through the console's wide call when it is a console (so
// that the console shows it whatever its code page), else as UTF-8 bytes, the one encoding a
// file or pipe gets whatever the system's settings (a character that is half a surrogate pair
// becomes U+FFFD).
static void WriteWide(HANDLE out, const WideChar* text) {
    DWORD mode = 0, written = 0;
    int length = (int)WideLength(text);
    if (length == 0) return;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, (const wchar_t*)text, (DWORD)length, &written, nullptr);
        return;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, (const wchar_t*)text, length, nullptr, 0, nullptr, nullptr);
    char* bytes = size > 0 ? (char*)MemAlloc((size_t)size) : nullptr;
    if (bytes && WideCharToMultiByte(CP_UTF8, 0, (const wchar_t*)text, length, bytes, size, nullptr, nullptr) == size)
        WriteFile(out, bytes, (DWORD)size, &written, nullptr);
    MemFree(bytes);
}

// Composes the line first and writes it in one piece, so that what other threads print cannot
// come between its parts. Writes nothing when there is no standard error or no memory.
void WriteConsoleReport(const WideChar* caption, int code, const WideChar* text) {
    HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    WideChar number[12];
    DecimalText(number, code > 0 ? (unsigned)code : 0);
    size_t capacity = WideLength(caption) + WideLength(text) + 32;
    WideChar* line = (WideChar*)MemAlloc(capacity * sizeof(WideChar));
    if (!line) return;
    CopyWide(line, capacity, caption);
    AppendWide(line, capacity, u": ");
    if (code > 0) {
        AppendWide(line, capacity, u"error ");
        AppendWide(line, capacity, number);
        AppendWide(line, capacity, u": ");
    }
    AppendWide(line, capacity, text);
    AppendWide(line, capacity, u"\r\n");
    WriteWide(out, line);
    MemFree(line);
}
