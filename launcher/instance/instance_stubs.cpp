// Stand-ins for the instance subsystem until its real sources land; removed with them.
#include "launcher.h"
char* ComposeObjectName(const char*) { return nullptr; }
char* JoinArguments(int, char**) { return nullptr; }
char** SplitForwardedText(char*, int* count) { *count = 0; return nullptr; }
int SingleInstanceRefused(void) { return 0; }
void CloseForwardBlock(void) {}
JNIEnv* AttachToVm(void) { return nullptr; }
void __cdecl DeliveryThread(void*) {}
int ForwardOrServe(DeliveryRoutine, int, char**, HANDLE* heldMutex) { *heldMutex = nullptr; return FORWARD_SERVE; }
void __cdecl ListenerThread(void*) {}
