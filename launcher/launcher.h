// The launcher's one header: the process-wide records, the constants of the fixed buffers and
// every procedure of the launcher, grouped by the subsystem that owns it.
//
// The pure procedures (text, version and option parsing, the message table, the forwarding text)
// compile on the build host too, so that host unit tests can drive them; everything that touches
// the Windows API is declared under _WIN32. Nothing here may need a global constructor: the
// launcher starts at its own entry point with no C runtime start-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "runtime/jni_interface.h"

#ifndef _WIN32
#define __stdcall
#ifndef __cdecl
#define __cdecl
#endif
#endif

// ---------------------------------------------------------------------------------------------
// Capacities of the fixed buffers. A text never goes past its buffer: the writers below cut at
// the capacity and say so.
enum {
    PATH_CAPACITY = 260,          // paths, registry values, JAVA_HOME
    OPTION_CAPACITY = 292,        // single-path VM options, kernel object names
    VERSION_OPTION_CAPACITY = 64, // -Djava.application.version=...
    LIST_CAPACITY = 2048,         // list options, PATH, the forwarding block
    MESSAGE_CAPACITY = 256,       // a formatted message
    REPORT_CAPACITY = 2048,       // a lead text plus a Java exception's text
    REGISTRY_KEY_CAPACITY = 128,  // the registry key name of the registry way
    MAX_VM_OPTIONS = 64,
    FORWARD_BLOCK_SIZE = 2048,
    FORWARD_TEXT_OFFSET = 8,
    FORWARD_TEXT_CAPACITY = FORWARD_BLOCK_SIZE - FORWARD_TEXT_OFFSET,
    FORWARD_MESSAGE = 0x8702,     // WM_APP + 0x702
    FORWARD_ACK_TIMEOUT_MS = 5000
};

// The codes of a failed launch; each is the message code and the process exit code at once.
enum LaunchError {
    LAUNCH_OK = 0,
    ERROR_VM_UNKNOWN = 1,
    ERROR_VM_DETACHED = 2,
    ERROR_VM_VERSION = 3,
    ERROR_VM_NOMEM = 4,
    ERROR_VM_EXISTS = 5,
    ERROR_VM_INVALID = 6,
    ERROR_VM_LIBRARY = 7,
    ERROR_RUNTIME_TOO_OLD = 8,
    ERROR_CLASS_NOT_FOUND = 9,
    ERROR_METHOD_NOT_FOUND = 10,
    ERROR_OBJECT_NOT_CREATED = 11,
    ERROR_NO_CLASS_LOADER = 12,
    ERROR_NATIVES_NOT_REGISTERED = 13,
    ERROR_MAIN_CLASS = 14,
    ERROR_NO_MAIN_METHOD = 15,
    LAUNCH_ERROR_COUNT = 15
};

// Texts of the message table that explain a failure under its message; they are no exit codes.
enum MessageExplanation {
    EXPLAIN_SECURITY_MANAGER_REFUSED = 16,
    EXPLAIN_TOO_MANY_VM_OPTIONS = 17,
    MESSAGE_TEXT_COUNT = 17
};

// Result of CreateJavaVm when the VM library cannot be loaded (any other value is JNI's).
enum { CREATE_VM_NO_LIBRARY = 1 };

typedef void(__cdecl* SplashInitProc)(void);
typedef int(__cdecl* SplashLoadMemoryProc)(void* data, int size);
typedef void(__cdecl* DeliveryRoutine)(void* mapping);

// ---------------------------------------------------------------------------------------------
// Process-wide records.

struct LauncherStateRecord {
    JavaVM* vm;                 // set by CreateJavaVm, cleared by DestroyVm
    JNIEnv* mainEnv;            // the main thread's environment; cleared by its DetachFromVm
    jclass mainClass;           // a global reference, so that delivery threads may use it
    jmethodID mainMethod;       // static main([Ljava/lang/String;)V of mainClass
    jobject mainContextLoader;  // global reference to the loader that defined mainClass, or null
    void* forwardMapping;       // HANDLE of the SHARED_MEMORY mapping, or null
    DeliveryRoutine deliveryRoutine;
    void* splashLibrary;        // HMODULE of splashscreen.dll, kept until the process ends
    SplashInitProc splashInit;
    SplashLoadMemoryProc splashLoadMemory;
};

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

struct ResourceStoreRecord {
    char cachedName[33];
    uint32_t cachedSize;
    unsigned char* cachedData;
};

extern LauncherStateRecord LauncherState;
extern RuntimeDiscoveryRecord RuntimeDiscovery;
extern ResourceStoreRecord ResourceStore;
extern int MessageLanguage;  // -1 not chosen, 0 English, 1 Japanese

// ---------------------------------------------------------------------------------------------
// Memory and text (heap.cpp, text.cpp). Pure but for the heap, which the host tests replace.

void* MemAlloc(size_t size);  // zero-filled; null when the heap refuses
void MemFree(void* block);    // null is ignored

size_t TextLength(const char* text);
int CopyText(char* target, size_t capacity, const char* source);
int AppendText(char* target, size_t capacity, const char* source);
char* FindLastChar(char* text, char wanted);
int CutAtLastChar(char* text, char wanted);
const char* FindText(const char* text, const char* wanted);
int EqualsIgnoreCase(const char* a, const char* b);
void UpperCaseAscii(char* text);

// ---------------------------------------------------------------------------------------------
// Launcher core: entry (entry.cpp), resources (resource_store.cpp), the launch sequence
// (launch_sequence.cpp), messages (messages.cpp, warning_box.cpp), the uncaught-exception
// native (uncaught_native.cpp).

int RunLaunchSequence(int argumentCount, char** arguments);
int ChooseLanguageFrom(unsigned codePage, char* localeName);  // pure: 0 English, 1 Japanese
const char* MessageTextIn(int language, int code);          // pure: null outside the table
// pure: the argument in place of the format's "%s", the format's words kept whole; 0 when cut
int FormatMessageText(char* target, size_t capacity, const char* format, const char* argument,
                      int (*isLeadByte)(unsigned char));  // null: a single-byte code page
// pure (target_version.cpp): the packed minimum and its display text; 0 when under four bytes
int ReadTargetVersion(const unsigned char* data, uint32_t size, uint32_t* version, char* displayText,
                      size_t capacity);
const char* MessageText(int code);
void ShowWarning(const char* text);
void JNICALL UncaughtExceptionNative(JNIEnv* env, jclass owner, jstring message, jstring stackTrace);

#ifdef _WIN32
extern "C" void __stdcall LauncherEntry(void);
char* WideToAnsi(const wchar_t* text);
size_t ReadExecutablePath(char* buffer);  // PATH_CAPACITY bytes, terminated; the length (executable_path.cpp)
#endif
uint32_t GetResourceSize(const char* name);
unsigned char* GetResourceData(const char* name);
char* GetResourceText(const char* name);  // terminated text, or null when absent or empty

// ---------------------------------------------------------------------------------------------
// Java runtime: discovery (runtime/discovery.cpp), VM creation (runtime/vm_create.cpp), the VM
// options text (runtime/vm_args.cpp), the version (runtime/version.cpp), the bridge
// (runtime/bridge.cpp).

void DiscoverRuntime(char* relativeClassPath, int serverPreference);
int CreateJavaVm(char* vmArgs, int serverPreference);  // 0, CREATE_VM_NO_LIBRARY or JNI's value
// The code's message and, below it, what the VM printed while it was being created; returns the code.
int ShowVmCreationFailure(int code);
char* NextVmArg(char* text);
void ResetVmArgs(void);  // forgets NextVmArg's positions (for tests)
uint32_t ParseRuntimeVersion(const char* text);  // pure
uint32_t RuntimeVersion(JNIEnv* env);
jstring ToJavaString(JNIEnv* env, const char* text);
char* ToAnsiString(JNIEnv* env, jstring text);
void ReportJavaException(JNIEnv* env, const char* leadText);
void DetachFromVm(void);
void DestroyVm(void);
#ifdef _WIN32
// Loads a library of the runtime by full path from the directory; with an empty directory, by its
// bare name with the current directory taken out of the search.
HMODULE LoadRuntimeLibrary(const char* directory, const char* fileName);
#endif

// ---------------------------------------------------------------------------------------------
// Instance coordination (instance/*.cpp).

enum { FORWARD_DONE = 0, FORWARD_SERVE = 1 };

char* ComposeObjectName(const char* namePart);
char* JoinArguments(int argumentCount, char** arguments);     // pure but for the heap
char** SplitForwardedText(char* text, int* pieceCount);        // pure but for the heap
int WriteForwardText(char* area, const char* text);  // pure: 0 (nothing written) when too long
char* CopyForwardedText(const char* area);           // pure but for the heap; bounded read
int SingleInstanceRefused(void);                               // the SINGLE test: 1 refuses
void CloseForwardBlock(void);
JNIEnv* AttachToVm(void);
void __cdecl DeliveryThread(void* mapping);
#ifdef _WIN32
// FORWARD_DONE when the command line went to the running instance (the process ends with 0);
// FORWARD_SERVE when this process runs the application, *heldMutex then holds the SYNCHRONIZE
// mutex still owned, or null when no mutex could be had.
int ForwardOrServe(DeliveryRoutine routine, int argumentCount, char** arguments, HANDLE* heldMutex);
void __cdecl ListenerThread(void* unused);
// A handle of its own to the SHARED_MEMORY mapping that LauncherState holds, made under the
// same lock as CloseForwardBlock's close; null when none is held. The caller closes it.
HANDLE DuplicateForwardMapping(void);
#endif
