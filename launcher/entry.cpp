// Temporary entry until the launch sequence lands.
#include "launcher.h"
LauncherStateRecord LauncherState;
extern "C" void __stdcall LauncherEntry(void) { ExitProcess(0); }
