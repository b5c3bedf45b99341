// The test double of the Java runtime's splashscreen.dll: SplashInit, SplashLoadMemory and
// SplashClose, __cdecl and exported undecorated, log each call (the image's size and CRC-32)
// into the same event log as the jvm.dll double, so that the sequence numbers show the splash's
// place relative to VM creation. SplashLoadMemory returns splash.result (default 1). SplashClose
// logs how many message boxes of its process are on the screen at that moment: a box shown over
// a splash that was not closed yet says so.
#include <windows.h>

#include "double_log.h"

extern "C" __declspec(dllexport) void __cdecl SplashInit(void) { LogEvent("SplashInit").Write(); }

extern "C" __declspec(dllexport) int __cdecl SplashLoadMemory(void* data, int size) {
    LogEvent ev("SplashLoadMemory");
    ev.Number("size", size).Bool("data", data != nullptr);
    if (data && size > 0) ev.Text("crc32", Crc32Hex(data, (size_t)size));
    ev.Write();
    return (int)ScriptNumber("splash.result", 1);
}

// Counts the visible dialog windows (message boxes) of this process.
static BOOL CALLBACK CountBox(HWND window, LPARAM parameter) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[16] = {0};
    GetClassNameA(window, className, sizeof className);
    if (owner == GetCurrentProcessId() && IsWindowVisible(window) && lstrcmpA(className, "#32770") == 0)
        ++*reinterpret_cast<int*>(parameter);
    return TRUE;
}

extern "C" __declspec(dllexport) void __cdecl SplashClose(void) {
    int boxes = 0;
    EnumWindows(CountBox, reinterpret_cast<LPARAM>(&boxes));
    LogEvent("SplashClose").Number("boxesOpen", boxes).Write();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        LogEvent("load").Text("dll", "splashscreen").Text("path", ModulePathOf((const void*)&SplashInit)).Write();
    return TRUE;
}
