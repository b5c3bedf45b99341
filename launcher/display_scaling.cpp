// The process's awareness of the display's scale, chosen before the first window (the splash, a
// box) and as the runtime's own toolkit would choose it when it starts: once a process has an
// awareness, nothing can change it, so a choice other than the runtime's would take it from the
// runtime for good. The toolkit of Java 8 and earlier makes the process aware of the system's
// scale (it draws for the scale of the main display; Windows stretches its windows on other
// displays); that of Java 9 and later makes it aware of each display's own scale (it scales
// itself as a window moves). Either way the splash and the boxes are drawn at the display's own
// resolution instead of being stretched into a blur, and the runtime's toolkit finds the process
// as it would have made it. An application that asks its runtime for no scaling
// ("-Dsun.java2d.dpiaware=false") gets none from the launcher either.
#include "launch_run.h"

enum { PROCESS_PER_MONITOR_DPI_AWARE_VALUE = 2 };

typedef BOOL(WINAPI* SetProcessDpiAwareProc)(void);
typedef HRESULT(WINAPI* SetProcessDpiAwarenessProc)(int awareness);

// Aware of each display's scale, through the call of Windows 8.1 and later; 0 where the system has
// no such call.
static int MakePerMonitorAware(void) {
    HMODULE library = LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return 0;
    SetProcessDpiAwarenessProc set =
        (SetProcessDpiAwarenessProc)(void*)GetProcAddress(library, "SetProcessDpiAwareness");
    return set && SUCCEEDED(set(PROCESS_PER_MONITOR_DPI_AWARE_VALUE));
}

// Aware of the system's scale (Windows Vista and later); nothing on a system without the call.
static void MakeSystemAware(void) {
    HMODULE user = GetModuleHandleA("user32.dll");
    SetProcessDpiAwareProc set =
        user ? (SetProcessDpiAwareProc)(void*)GetProcAddress(user, "SetProcessDPIAware") : nullptr;
    if (set) set();
}

static volatile LONG ScalingChosen;  // 1 once an awareness was set, or deliberately none

// For a box shown before the launch chose the scaling (a start that ends before its VM: settings
// or VM options files that cannot be used): aware of the system's scale, so that the box is sharp;
// no runtime's toolkit will contest it, since none starts. Does nothing once chosen. Any thread
// may call it; never fails.
void ChooseScalingForBox(void) {
    if (InterlockedExchange(&ScalingChosen, 1) == 0) MakeSystemAware();
}

// Makes the process as aware of the display's scale as DisplayScalingFor says for the chosen
// runtime and the VM options: of each display's scale (of the system's where Windows is older than
// 8.1, as the runtime then makes it), of the system's, or not at all. Never fails the launch.
int ChooseDisplayScaling(LaunchRun* run) {
    if (InterlockedExchange(&ScalingChosen, 1) != 0) return STEP_NEXT;
    int scale = DisplayScalingFor(RuntimeReleaseVersion(), run->vmOptions.options, run->vmOptions.count);
    if (scale == DISPLAY_SCALE_UNAWARE) return STEP_NEXT;
    if (scale == DISPLAY_SCALE_PER_DISPLAY && MakePerMonitorAware()) return STEP_NEXT;
    MakeSystemAware();
    return STEP_NEXT;
}
