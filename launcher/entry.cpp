// The executable's entry point: no C runtime start-up runs before it. It turns the command line
// into the ANSI argument vector, runs the launch sequence and ends the process with its result.
#include "launch.h"
#include "messages.h"
#include <shellapi.h>

// Converts a NUL-terminated UTF-16 text into a new process-heap text in the ANSI code page, with
// the code page's default replacement for what it cannot express. Returns null when the text is
// null or the conversion fails; the caller owns the result.
char* WideToAnsi(const wchar_t* text) {
    if (!text) return nullptr;
    int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return nullptr;
    char* converted = (char*)MemAlloc((size_t)needed + 1);
    if (!converted) return nullptr;
    int written = WideCharToMultiByte(CP_ACP, 0, text, -1, converted, needed + 1, nullptr, nullptr);
    if (written <= 0) {
        MemFree(converted);
        return nullptr;
    }
    converted[written] = 0;
    return converted;
}

// The vector for a command line that the system could not split: the program alone, named by its
// module path, so that the launch still has an argument count of 1 and a null-ended vector.
// Returns null when not even that memory can be had.
static char** ProgramAloneVector(int* count) {
    char** vector = (char**)MemAlloc(2 * sizeof(char*));
    if (!vector) return nullptr;
    char* path = (char*)MemAlloc(PATH_CAPACITY);
    if (path) ReadExecutablePath(path, nullptr);
    vector[0] = path;
    vector[1] = nullptr;
    *count = 1;
    return vector;
}

// Builds the argument vector from the process's command line: argument count + 1 entries, each
// an ANSI text (null where a conversion failed), the last one null. Falls back to the program
// alone when the system cannot split the command line. Returns null when out of memory.
static char** BuildArgumentVector(int* count) {
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (!wide || wideCount < 1) return ProgramAloneVector(count);
    char** vector = (char**)MemAlloc(((size_t)wideCount + 1) * sizeof(char*));
    if (!vector) return nullptr;
    for (int i = 0; i < wideCount; ++i) vector[i] = WideToAnsi(wide[i]);
    vector[wideCount] = nullptr;
    *count = wideCount;
    return vector;
}

// The entry point. Never returns: the process ends with the launch sequence's result, or with
// code 4 (after its message) when there is no memory even for the argument vector.
extern "C" void __stdcall LauncherEntry(void) {
    int count = 0;
    char** arguments = BuildArgumentVector(&count);
    if (!arguments) {
        NoteFailure(ERROR_VM_NOMEM);
        ShowWarning(MessageText(ERROR_VM_NOMEM));
        ExitProcess(ERROR_VM_NOMEM);
    }
    int result = RunLaunchSequence(count, arguments);
    MemFree(arguments);
    ExitProcess((UINT)result);
}
