// The executable's entry point: no C runtime start-up runs before it. It splits the command line
// into the UTF-16 argument vector, runs the launch sequence and ends the process with its result.
#include "launch.h"
#include "messages.h"
#include <shellapi.h>

// The vector for a command line that the system could not split: the program alone, named by its
// module path, so that the launch still has an argument count of 1 and a null-ended vector.
// Returns null when not even that memory can be had.
static wchar_t** ProgramAloneVector(int* count) {
    wchar_t** vector = (wchar_t**)MemAlloc(2 * sizeof(wchar_t*));
    if (!vector) return nullptr;
    wchar_t* path = (wchar_t*)MemAlloc(PATH_CAPACITY * sizeof(wchar_t));
    if (path) GetModuleFileNameW(nullptr, path, PATH_CAPACITY - 1);
    vector[0] = path;
    vector[1] = nullptr;
    *count = 1;
    return vector;
}

// Builds the argument vector from the process's command line as the system splits it, in UTF-16
// as typed (no code page in between): argument count + 1 entries, the last one null. Falls back
// to the program alone when the system cannot split the command line. Returns null when out of
// memory.
static wchar_t** BuildArgumentVector(int* count) {
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (!wide || wideCount < 1) return ProgramAloneVector(count);
    wchar_t** vector = (wchar_t**)MemAlloc(((size_t)wideCount + 1) * sizeof(wchar_t*));
    if (!vector) return nullptr;
    for (int i = 0; i < wideCount; ++i) vector[i] = wide[i];
    vector[wideCount] = nullptr;
    *count = wideCount;
    return vector;
}

// The entry point. Never returns: the process ends with the launch sequence's result, or with
// code 4 (after its message) when there is no memory even for the argument vector.
extern "C" void __stdcall LauncherEntry(void) {
    int count = 0;
    wchar_t** arguments = BuildArgumentVector(&count);
    if (!arguments) {
        NoteFailure(ERROR_VM_NOMEM);
        ShowWarning(MessageText(ERROR_VM_NOMEM));
        ExitProcess(ERROR_VM_NOMEM);
    }
    int result = RunLaunchSequence(count, arguments);
    MemFree(arguments);
    ExitProcess((UINT)result);
}
