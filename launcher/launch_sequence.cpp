// The launch sequence: one pass from the launch settings to the application's main, as a table
// of steps. A step lets the launch go on or ends it with a result; every path then runs the one
// clean-up, which closes forwarding, releases the SHARE mutex and ends the VM.
#include "launch_run.h"

LauncherStateRecord LauncherState;

// The runtime's splash library, kept loaded until the process ends.
typedef void(__cdecl* SplashInitProc)(void);
typedef int(__cdecl* SplashLoadMemoryProc)(void* data, int size);
typedef void(__cdecl* SplashCloseProc)(void);

// 1 when the flags text holds the word anywhere (plain substring); 0 without a flags text.
int HasFlag(const LaunchRun* run, const char* word) { return run->flags && FindText(run->flags, word); }

// Releases, closes and forgets the SHARE mutex when it is held.
void ReleaseShareMutex(LaunchRun* run) {
    if (!run->shareMutex) return;
    ReleaseMutex(run->shareMutex);
    CloseHandle(run->shareMutex);
    run->shareMutex = nullptr;
}

// Shows the message of the code and returns the code.
int ReportCode(int code) {
    NoteFailure(code);
    ShowWarning(MessageText(code));
    return code;
}

// Shows the message of the code with the UTF-16 argument in place of its "%s", in a new buffer
// of capacity units (kept: the process ends right after); an argument that would overflow it is
// cut, never the message's own words. Takes the argument (null: none). Returns the code.
static int ReportFormatted(int code, WideChar* argument, size_t capacity) {
    WideChar* buffer = (WideChar*)MemAlloc(capacity * sizeof(WideChar));
    if (buffer) FormatMessageText(buffer, capacity, MessageText(code), argument);
    MemFree(argument);
    if (!buffer) return ReportCode(code);
    NoteFailure(code);
    ShowWarning(buffer);
    return code;
}

// Shows the message of the code with the argument (bytes that the builder stored or a name of
// the launcher's: UTF-8 when they are valid UTF-8, else of the ANSI code page) in place of its
// "%s", in MESSAGE_CAPACITY units at most, the argument cut to fit. Returns the code.
int ReportCodeWith(int code, const char* argument) {
    return ReportFormatted(code, NewWideFromBytes(argument, 1), MESSAGE_CAPACITY);
}

// Shows the message of the code with the path (ANSI) in place of its "%s", whole. Returns the code.
int ReportCodeWithPath(int code, const char* path) {
    WideChar* argument = NewWideFromBytes(path, 0);
    return ReportFormatted(code, argument, WideLength(MessageText(code)) + WideLength(argument) + 1);
}

// Shows the lead text (or, with none, the pending exception's text alone) through the exception
// report of the main thread's environment, and returns the code.
int ReportWithPendingException(int code, const WideChar* leadText) {
    if (code != EXIT_MAIN_THREW) NoteFailure(code);  // a thrown main has no message of the table
    ReportJavaException(LauncherState.mainEnv, leadText);
    return code;
}

// Clears an exception that a silent or reported step left pending, so that the next JNI call is
// made with none pending.
void ClearPendingException(JNIEnv* env) {
    if (env && (*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
}

// Defines the class from the named resource with no loader (the boot loader); null, with nothing
// pending, when the resource is absent, too large or refused by the VM.
jclass DefineBootstrapClass(JNIEnv* env, const char* className, const char* resourceName) {
    unsigned char* data = GetResourceData(resourceName);
    uint32_t size = GetResourceSize(resourceName);
    if (!data || size > 0x7FFFFFFF) return nullptr;
    jclass defined = (*env)->DefineClass(env, className, nullptr, (const jbyte*)data, (jsize)size);
    if (!defined) ClearPendingException(env);
    return defined;
}

// The relative class path, the flags (upper-cased in place) and the server preference.
static int ReadSettings(LaunchRun* run) {
    run->relativeClassPath = GetResourceText(QV_RES_RELATIVE_CLASSPATH);
    run->flags = GetResourceText(QV_RES_EXTFLAGS);
    UpperCaseAscii(run->flags);
    run->serverPreference = HasFlag(run, QV_FLAG_SERVER) ? 1 : 0;
    return STEP_NEXT;
}

// Runtime discovery, which prepares JAVA_HOME and PATH before any other thread exists. A folder
// the VM would split at its ";" ends the start with ERROR_FOLDER_SEMICOLON.
static int LocateRuntime(LaunchRun* run) {
    DiscoverRuntime(run->relativeClassPath, run->serverPreference);
    if (RuntimeDiscovery.splitFolder[0])
        return ReportCodeWithPath(ERROR_FOLDER_SEMICOLON, RuntimeDiscovery.splitFolder);
    return STEP_NEXT;
}

// Under SHARE, a later start hands its command line over and ends with EXIT_NORMAL; the serving
// instance keeps the SYNCHRONIZE mutex until just before main.
static int PassShareGate(LaunchRun* run) {
    if (!HasFlag(run, QV_FLAG_SHARE)) return STEP_NEXT;
    HANDLE held = nullptr;
    if (ForwardOrServe(run->argumentCount, run->arguments, &held) == FORWARD_DONE) return EXIT_NORMAL;
    run->shareMutex = held;
    return STEP_NEXT;
}

// Under SINGLE, a later start ends with EXIT_NORMAL, showing nothing.
static int PassSingleGate(LaunchRun* run) {
    if (HasFlag(run, QV_FLAG_SINGLE) && SingleInstanceRefused()) return EXIT_NORMAL;
    return STEP_NEXT;
}

// The VMARGS options and, unless NOVMOPTIONS, those of the VM options files, their variables
// expanded; a file that cannot be used, or options past the limit, end the launch with the
// message that names them, before anything is shown. Under CLASSCACHE the class cache's own
// options follow them.
static int ReadVmOptions(LaunchRun* run) {
    run->vmArgs = GetResourceText(QV_RES_VMARGS);
    VmOptionsProblem problem;
    int result = GatherVmOptions(run->vmArgs, !HasFlag(run, QV_FLAG_NO_VMOPTIONS), &run->vmOptions, &problem);
    if (result != VM_OPTIONS_DONE) return ShowVmOptionsFailure(result, &problem);
    if (HasFlag(run, QV_FLAG_CLASS_CACHE)) AddClassSharingOptions(&run->vmOptions);
    return STEP_NEXT;
}

// The splash through the runtime's own splash library, loaded by full path from the runtime's
// bin folder and kept until the process ends; its SplashClose is kept for the first box. Any
// failure leaves the launch without a splash, silently.
static int ShowSplash(LaunchRun* run) {
    uint32_t size = GetResourceSize(QV_RES_SPLASH_IMAGE);
    unsigned char* data = GetResourceData(QV_RES_SPLASH_IMAGE);
    if (size == 0 || !data || size > 0x7FFFFFFF) return STEP_NEXT;
    HMODULE library = LoadRuntimeLibrary(RuntimeDiscovery.binDirectory, "splashscreen.dll");
    if (!library) return STEP_NEXT;
    SplashInitProc splashInit = (SplashInitProc)(void*)GetProcAddress(library, "SplashInit");
    SplashLoadMemoryProc splashLoadMemory = (SplashLoadMemoryProc)(void*)GetProcAddress(library, "SplashLoadMemory");
    if (splashInit && splashLoadMemory) {
        LauncherState.splashClose = (SplashCloseProc)(void*)GetProcAddress(library, "SplashClose");
        splashInit();
        splashLoadMemory(data, (int)size);
    }
    return STEP_NEXT;
}

// A box must not stand behind the splash, nor the splash stay over the user's answer: the first
// box closes it. The splash library ignores a close of a splash that the application's toolkit
// has already closed. Any thread may call it; the close runs once.
void CloseSplash(void) {
    SplashCloseProc close =
        (SplashCloseProc)InterlockedExchangePointer((void* volatile*)&LauncherState.splashClose, nullptr);
    if (close) close();
}

struct StatusCode {
    int status;
    int code;
};

// VM creation status to launch error; any other failing status is ERROR_VM_UNKNOWN.
static const StatusCode CreationCodes[] = {
    {JNI_ERR, ERROR_VM_UNKNOWN},
    {JNI_EDETACHED, ERROR_VM_DETACHED},
    {JNI_EVERSION, ERROR_VM_VERSION},
    {JNI_ENOMEM, ERROR_VM_NOMEM},
    {JNI_EEXIST, ERROR_VM_EXISTS},
    {JNI_EINVAL, ERROR_VM_INVALID},
    {CREATE_VM_NO_LIBRARY, ERROR_VM_LIBRARY},
};

// The launch error of a failing creation status.
static int CreationCode(int status) {
    for (size_t i = 0; i < sizeof CreationCodes / sizeof CreationCodes[0]; ++i)
        if (CreationCodes[i].status == status) return CreationCodes[i].code;
    return ERROR_VM_UNKNOWN;
}

// The VM, created with VMARGS. A failure shows the code's message and, below an empty line, the
// launcher's own explanation or what the VM itself printed while it refused, bounded by the
// report buffer.
static int CreateVm(LaunchRun* run) {
    int explanation = 0;
    int status = CreateJavaVm(&run->vmOptions, run->serverPreference, &explanation);
    if (status == 0 && LauncherState.vm && LauncherState.mainEnv) return STEP_NEXT;
    return ShowVmCreationFailure(status == 0 ? ERROR_VM_UNKNOWN : CreationCode(status), explanation);
}

// The launch, in order. Discovery comes before the gates because it prepares JAVA_HOME and PATH
// before any other thread exists; the VM options are read before the scaling for displays is
// chosen (an option can ask for none), and both before the first window; the splash comes
// before the VM, which takes the longest.
static const LaunchStep LaunchSteps[] = {
    ReadSettings,        LocateRuntime,
    PassShareGate,       PassSingleGate,
    ReadVmOptions,       ChooseDisplayScaling,
    ShowSplash,          CreateVm,
    CheckRuntimeVersion, DefineClassesBeforeLoader,
    InstallLogStream,    InstallUncaughtHandler,
    LoadApplication,     CheckMainClass,
    FindMainMethod,      BuildMainArguments,
    OpenForwarding,      CallMain,
};

// Reached from every path: forwarding closed before the SHARE mutex is released (a
// waiting start then finds no serving instance), then the main thread detached, the VM destroyed.
static void CleanUp(LaunchRun* run) {
    CloseForwardBlock();
    ReleaseShareMutex(run);
    if (LauncherState.mainEnv) {
        ClearPendingException(LauncherState.mainEnv);
        DetachFromVm();
    }
    if (LauncherState.vm) DestroyVm();
    PublishClassArchive();
}

// Runs one launch with the argument vector (count at least 1, null-ended) and returns the exit
// code: EXIT_NORMAL after a normal run or a start stopped by a gate, EXIT_MAIN_THREW when main
// threw, otherwise the code of the failure that was shown.
int RunLaunchSequence(int argumentCount, wchar_t** arguments) {
    LaunchRun run = {};
    run.argumentCount = argumentCount < 1 ? 1 : argumentCount;
    run.arguments = arguments;
    int result = EXIT_NORMAL;
    for (size_t i = 0; i < sizeof LaunchSteps / sizeof LaunchSteps[0]; ++i) {
        int outcome = LaunchSteps[i](&run);
        if (outcome != STEP_NEXT) {
            result = outcome;
            break;
        }
    }
    CleanUp(&run);
    return result;
}
