// The Java runtime: discovery of a runtime for the executable, creation of its VM in this process,
// the VM options text, the runtime's version, and the bridge between ANSI texts and Java strings.
// The pure pieces (the option and version parsers) compile for the host tests too; the rest needs
// the Windows API and is in the launcher only.
#pragma once

#include "text.h"

char* NextVmArg(char* text);
void ResetVmArgs(void);                                            // forgets NextVmArg's positions
uint32_t ParseRuntimeVersion(const char* text);                    // packed as format.h says
uint32_t ReleaseFileJavaVersion(const char* text, size_t length);  // a "release" file's feature version

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include "runtime/jni_interface.h"

// Result of CreateJavaVm when the VM library cannot be loaded (any other value is JNI's).
enum { CREATE_VM_NO_LIBRARY = 1 };

// What discovery found: the chosen runtime's folders and the VM options built from them.
struct RuntimeDiscoveryRecord {
    int discovered;
    char binDirectory[PATH_CAPACITY];
    char vmDirectory[PATH_CAPACITY];
    char extDirectory[PATH_CAPACITY];
    char runtimeDirectory[PATH_CAPACITY];  // the chosen runtime's top folder, or empty
    char applicationVersionOption[VERSION_OPTION_CAPACITY];
    char applicationPathOption[OPTION_CAPACITY];
    char applicationNameOption[OPTION_CAPACITY];
    char securityPolicyOption[OPTION_CAPACITY];
    char classPathOption[LIST_CAPACITY];
    char extDirsOption[LIST_CAPACITY];
    char libraryPathOption[LIST_CAPACITY];
};
extern RuntimeDiscoveryRecord RuntimeDiscovery;

void DiscoverRuntime(char* relativeClassPath, int serverPreference);
// 0, CREATE_VM_NO_LIBRARY or JNI's value; *explanation is a message code of the launcher's own
// reason for refusing to create the VM, or 0.
int CreateJavaVm(char* vmArgs, int serverPreference, int* explanation);
// The code's message and, below it, the explanation (a message code, or 0) or else what the VM
// printed while it was being created; returns the code.
int ShowVmCreationFailure(int code, int explanation);
uint32_t RuntimeVersion(JNIEnv* env);
jstring ToJavaString(JNIEnv* env, const char* text);
char* ToAnsiString(JNIEnv* env, jstring text);
WideChar* ToWideString(JNIEnv* env, jstring text);  // the string's own UTF-16, on the heap
void ReportJavaException(JNIEnv* env, const WideChar* leadText);
JNIEnv* AttachToVm(void);
void DetachFromVm(void);
void DestroyVm(void);
// Loads a library of the runtime by full path from the directory; with an empty directory, by its
// bare name with the current directory taken out of the search.
HMODULE LoadRuntimeLibrary(const char* directory, const char* fileName);
#endif
