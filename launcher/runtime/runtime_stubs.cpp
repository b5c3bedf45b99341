// Stand-ins for the runtime subsystem until its real sources land; removed with them.
#include "launcher.h"
// Behaves as if no runtime were present: VM creation always fails with CREATE_VM_NO_LIBRARY, and
// lookups and conversions give null, 0 or empty text.
RuntimeDiscoveryRecord RuntimeDiscovery;
void DiscoverRuntime(char*, int) {}
int CreateJavaVm(char*, int) { return CREATE_VM_NO_LIBRARY; }
const char* VmCreationOutput(void) { return ""; }
// Null from the first call on, so a loop over the options ends before its first pass.
char* NextVmArg(char*) { return nullptr; }
void ResetVmArgs(void) {}
uint32_t ParseRuntimeVersion(const char*) { return 0; }
uint32_t RuntimeVersion(JNIEnv*) { return 0; }
jstring ToJavaString(JNIEnv*, const char*) { return nullptr; }
char* ToAnsiString(JNIEnv*, jstring) { return nullptr; }
void ReportJavaException(JNIEnv*, const char*) {}
void DetachFromVm(void) {}
void DestroyVm(void) {}
HMODULE LoadRuntimeLibrary(const char*, const char*) { return nullptr; }
