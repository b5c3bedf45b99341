// Stand-ins for the launcher core until its real sources land; removed with them.
#include "launcher.h"
// Gives the launcher's shared records and functions fixed results that depend on no argument; the
// entry point ends the process with 0 without running the launch sequence.
LauncherStateRecord LauncherState;
ResourceStoreRecord ResourceStore = {"12345678901234567890123456789012", 0, nullptr};
int MessageLanguage = -1;
extern "C" void __stdcall LauncherEntry(void) { ExitProcess(0); }
int RunLaunchSequence(int, char**) { return 0; }
int ChooseLanguageFrom(unsigned, char*) { return 0; }
const char* MessageTextIn(int, int) { return ""; }
const char* MessageText(int) { return ""; }
void ShowWarning(const char*) {}
void JNICALL UncaughtExceptionNative(JNIEnv*, jclass, jstring, jstring) {}
char* WideToAnsi(const wchar_t*) { return nullptr; }
uint32_t GetResourceSize(const char*) { return 0; }
// Null agrees with the size of 0 above: no bytes to read, whatever the name.
unsigned char* GetResourceData(const char*) { return nullptr; }
