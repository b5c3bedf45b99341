// The SINGLE test: one running process per executable file name; a refused start brings the
// running one's window to the front.
#include "launch.h"
#include "instance/instance.h"

// Makes the SINGLE_PROCESS mapping and writes this process's id into it; the handle stays open
// for the life of the process. Nothing is published when the mapping cannot be made or another
// process made it first (a refused start then finds an id that is not this process's, and
// brings forward no window of this one).
static void PublishSingleProcess(void) {
    char* name = ComposeObjectName(QV_OBJECT_SINGLE_PROCESS);
    if (!name) return;
    SetLastError(0);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, QV_SINGLE_BLOCK_SIZE, name);
    DWORD error = GetLastError();
    MemFree(name);
    if (!mapping) return;
    unsigned char* view = error == ERROR_ALREADY_EXISTS
                              ? nullptr
                              : (unsigned char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, QV_SINGLE_BLOCK_SIZE);
    if (!view) {
        CloseHandle(mapping);
        return;
    }
    WriteLittleEndian32(view, (uint32_t)GetCurrentProcessId());
    UnmapViewOfFile(view);
}

// The id the running SINGLE process published, or 0 when there is none to be read.
static DWORD RunningSingleProcess(void) {
    char* name = ComposeObjectName(QV_OBJECT_SINGLE_PROCESS);
    HANDLE mapping = name ? OpenFileMappingA(FILE_MAP_READ, FALSE, name) : nullptr;
    MemFree(name);
    if (!mapping) return 0;
    unsigned char* view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, QV_SINGLE_BLOCK_SIZE);
    CloseHandle(mapping);
    if (!view) return 0;
    DWORD processId = ReadLittleEndian32(view);
    UnmapViewOfFile(view);
    return processId;
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

// EnumWindows callback: stops at the first visible top-level window of the searched process that
// has no visible owner (a dialog of a toolkit without a parent window is owned by a hidden one;
// one with a visible owner comes forward with it). Windows are enumerated from the top of the
// order down, so that is the one the user saw last.
static BOOL CALLBACK TakeFirstWindow(HWND window, LPARAM search) {
    WindowSearch* s = (WindowSearch*)search;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HWND owner = GetWindow(window, GW_OWNER);
    if (process != s->processId || !IsWindowVisible(window) || (owner && IsWindowVisible(owner))) return TRUE;
    s->found = window;
    return FALSE;
}

// Lets the running SINGLE process take the foreground (this start, which the user just made, has
// the right to pass it on), then brings its top window to the front: restored when minimised, and
// its last active pop-up (a dialog it shows) activated in its place. Does nothing when no running
// process published its id or it shows no window; never fails the start.
static void BringRunningInstanceForward(void) {
    DWORD processId = RunningSingleProcess();
    if (!processId || processId == GetCurrentProcessId()) return;
    AllowSetForegroundWindow(processId);
    WindowSearch search = {processId, nullptr};
    EnumWindows(TakeFirstWindow, (LPARAM)&search);
    if (!search.found) return;
    if (IsIconic(search.found)) ShowWindowAsync(search.found, SW_RESTORE);
    HWND popup = GetLastActivePopup(search.found);
    SetForegroundWindow(popup && IsWindowVisible(popup) ? popup : search.found);
}

// Creates the SINGLE mutex, initially owned. Returns 1 (refuse the start) when another process
// of the same identity already holds the name, after bringing that process's window to the front;
// otherwise 0, and the handle stays open, never released, so that the name stays taken until this
// process ends, and this process's id is published for later starts. A name that cannot be
// composed refuses nothing.
int SingleInstanceRefused(void) {
    char* name = ComposeObjectName(QV_OBJECT_SINGLE);
    if (!name) return 0;
    SetLastError(0);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    DWORD error = GetLastError();
    MemFree(name);
    if (error != ERROR_ALREADY_EXISTS) {
        if (mutex) PublishSingleProcess();
        return 0;
    }
    if (mutex) CloseHandle(mutex);
    BringRunningInstanceForward();
    return 1;
}
