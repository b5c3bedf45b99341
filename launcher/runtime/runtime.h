// The Java runtime: discovery of a runtime for the executable, creation of its VM in this process,
// the VM options text, the runtime's version, and the bridge between ANSI texts and Java strings.
// The pure pieces (the option and version parsers) compile for the host tests too; the rest needs
// the Windows API and is in the launcher only.
#pragma once

#include "format.h"
#include "text.h"

// The next VM option of the VMARGS text at *cursor, cut in place (vm_args.cpp).
char* NextVmArg(char** cursor);

// The VM options files and the variables in VM options (vm_options_file.cpp).
enum {
    VM_OPTION_LIMIT = 32767,          // bytes of one option, as written and as expanded
    VM_OPTIONS_FILE_LIMIT = 1048576,  // bytes of a VM options file that are read
};
enum OptionLineResult { OPTION_LINE, OPTION_LINES_END, OPTION_LINE_NOT_UTF8, OPTION_LINE_TOO_LONG };
struct OptionLines {  // a cursor over a file's bytes
    const unsigned char* at;
    const unsigned char* end;
    unsigned line;  // the number of the line last looked at, from 1
};
// Starts the cursor on the file's bytes, after a UTF-8 byte-order mark when there is one.
void BeginOptionLines(OptionLines* lines, const unsigned char* data, size_t size);
int NextOptionLine(OptionLines* lines, const char** option, size_t* length);
// The value of the variable whose name is the length bytes at name, or null when there is none.
typedef const char* (*VariableLookup)(const char* name, size_t length, void* context);
int ExpandVariables(const char* text, char* target, size_t capacity, VariableLookup lookup, void* context);
// The awareness of the display's scale that a runtime's toolkit chooses (display_scaling.cpp sets it).
enum DisplayScale { DISPLAY_SCALE_UNAWARE, DISPLAY_SCALE_SYSTEM, DISPLAY_SCALE_PER_DISPLAY };
enum { DISPLAY_SCALE_PER_DISPLAY_FROM = 9 };  // the first Java whose toolkit scales per display
int DisplayScalingFor(uint32_t javaFeature, char* const* options, int count);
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
    // The executable's folder when its name holds ";" and it has no short form without one: the
    // VM would split it into two entries of every list, the second resolved against the current
    // folder. Empty otherwise; then no option was built.
    char splitFolder[PATH_CAPACITY];
};
extern RuntimeDiscoveryRecord RuntimeDiscovery;

void DiscoverRuntime(char* relativeClassPath, int serverPreference);
// The VM options after the launcher's own, gathered before the VM starts (vm_options.cpp): heap
// texts kept for the run; room is how many the launcher's own options leave.
enum { VM_OPTIONS_DONE = 0 };
struct VmOptionList {
    char* options[QV_MAX_VM_OPTIONS];
    int count;
    int room;
};
// What makes the gathered options unusable: the file (empty for VMARGS), the line (0 for the file
// as a whole) and the explanation's message code.
struct VmOptionsProblem {
    char file[PATH_CAPACITY];
    unsigned line;
    int explanation;
};
int GatherVmOptions(char* vmArgs, int readFiles, VmOptionList* list, VmOptionsProblem* problem);
int ShowVmOptionsFailure(int code, const VmOptionsProblem* problem);
// The class cache (class_sharing.cpp): its options added to the gathered ones before the VM is
// created, and its dump given the archive's name once the VM has ended.
void AddClassSharingOptions(VmOptionList* list);
void PublishClassArchive(void);
// The Java feature version named by the chosen runtime's "release" file; 0 when there is none.
uint32_t RuntimeReleaseVersion(void);
// 0, CREATE_VM_NO_LIBRARY or JNI's value; *explanation is a message code of the launcher's own
// reason for refusing to create the VM, or 0.
int CreateJavaVm(const VmOptionList* extra, int serverPreference, int* explanation);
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
