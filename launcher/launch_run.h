// What the steps of the launch sequence share while one launch runs (launch_sequence.cpp,
// launch_bootstrap.cpp, launch_application.cpp). Internal to the launch core.
#pragma once

#include "instance/instance.h"
#include "launch.h"
#include "messages.h"
#include "runtime/runtime.h"

// A step either lets the launch go on or ends it with the result to return after the clean-up.
enum { STEP_NEXT = -1 };

struct LaunchRun {
    int argumentCount;
    wchar_t** arguments;  // the command line as the system split it, UTF-16
    char* flags;          // the EXTFLAGS text upper-cased in place, or null: no flag is set
    int serverPreference;
    char* relativeClassPath;  // RELATIVE_CLASSPATH, or null
    char* vmArgs;             // VMARGS, or null; cut into vmOptions
    VmOptionList vmOptions;   // the options after the launcher's own
    HANDLE shareMutex;        // the SYNCHRONIZE mutex still held, or null
    uint32_t runtimeVersion;
    jclass mainClass;  // local reference of the loader's result
    jobjectArray mainArguments;
};

typedef int (*LaunchStep)(LaunchRun* run);

// One row of format.h's table of bootstrap classes.
struct BootstrapClass {
    const char* className;
    const char* resourceName;
    int definedWhen;  // QV_DEFINE_...
};
extern const BootstrapClass BootstrapClasses[];
extern const size_t BootstrapClassCount;
// The row of the table whose "when" is the given one (the first such row); null when none is.
const BootstrapClass* BootstrapClassDefined(int definedWhen);

int HasFlag(const LaunchRun* run, const char* word);
// Releases, closes and forgets the SHARE mutex when it is held.
void ReleaseShareMutex(LaunchRun* run);

// Reporting: each shows one box and returns the code, so that a step can end with it.
int ReportCode(int code);
int ReportCodeWith(int code, const char* argument);  // UTF-8 or ANSI, cut to MESSAGE_CAPACITY
int ReportCodeWithPath(int code, const char* path);  // ANSI, whole
int ReportWithPendingException(int code, const WideChar* leadText);
void ClearPendingException(JNIEnv* env);
// Defines a bootstrap class from the named resource with no loader; null (nothing pending) when
// the resource is absent or the VM refuses it.
jclass DefineBootstrapClass(JNIEnv* env, const char* className, const char* resourceName);

// Before the first window: the process's awareness of the display's scale, as the runtime's
// toolkit would choose it (display_scaling.cpp).
int ChooseDisplayScaling(LaunchRun* run);

// The steps after the VM's creation: the runtime check and the bootstrap classes that come before
// the application's loader (launch_bootstrap.cpp), then the loader, main and its first call
// (launch_application.cpp), in the order the launch runs them.
int CheckRuntimeVersion(LaunchRun* run);
int DefineClassesBeforeLoader(LaunchRun* run);
int InstallLogStream(LaunchRun* run);
int InstallUncaughtHandler(LaunchRun* run);
int LoadApplication(LaunchRun* run);
int CheckMainClass(LaunchRun* run);
int FindMainMethod(LaunchRun* run);
int BuildMainArguments(LaunchRun* run);
int OpenForwarding(LaunchRun* run);
int CallMain(LaunchRun* run);
