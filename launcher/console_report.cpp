// Console programs: the builder marks the executable with the console subsystem (quorvel build
// --console), and the launcher reads the mark from its own image at run time. The VM's standard
// streams are then the console's (the builder leaves the log stream out unless asked for one),
// and every message shown in a box also goes to standard error.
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

// The decimal digits of a non-negative number into the buffer (at least 12 bytes).
static void DecimalText(char* buffer, unsigned value) {
    char reversed[12];
    int n = 0;
    do {
        reversed[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value && n < (int)sizeof reversed);
    for (int i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
    buffer[n] = 0;
}

// Writes the ANSI text to the handle: as UTF-16 through the console when it is one (so that the
// console shows it whatever its output code page), else as the bytes they are.
static void WriteAnsi(HANDLE out, const char* text) {
    DWORD mode = 0, written = 0;
    size_t length = TextLength(text);
    if (GetConsoleMode(out, &mode)) {
        int wideLength = MultiByteToWideChar(CP_ACP, 0, text, (int)length, nullptr, 0);
        wchar_t* wide = wideLength > 0 ? (wchar_t*)MemAlloc((size_t)wideLength * sizeof(wchar_t)) : nullptr;
        if (wide && MultiByteToWideChar(CP_ACP, 0, text, (int)length, wide, wideLength) == wideLength) {
            WriteConsoleW(out, wide, (DWORD)wideLength, &written, nullptr);
            MemFree(wide);
            return;
        }
        MemFree(wide);
    }
    WriteFile(out, text, (DWORD)length, &written, nullptr);
}

void WriteConsoleReport(const char* caption, int code, const char* text) {
    HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    char head[PATH_CAPACITY + 32];
    CopyText(head, sizeof head, caption);
    AppendText(head, sizeof head, ": ");
    if (code > 0) {
        char number[12];
        DecimalText(number, (unsigned)code);
        AppendText(head, sizeof head, "error ");
        AppendText(head, sizeof head, number);
        AppendText(head, sizeof head, ": ");
    }
    WriteAnsi(out, head);
    WriteAnsi(out, text);
    WriteAnsi(out, "\r\n");
}
