// Loading the runtime's libraries and creating the Java VM in this process.
#include "runtime/runtime_internal.h"

static DWORD mainThreadId;  // the thread that created the VM; its DetachFromVm clears mainEnv

// The thread that created the VM.
DWORD VmCreatorThreadId(void) { return mainThreadId; }

// The library of that name in the directory, and no other; null when it cannot be loaded.
static HMODULE LoadByFullPath(const char* directory, const char* fileName) {
    char path[PATH_CAPACITY];
    if (!JoinPath(path, sizeof path, directory, "\\") || !AppendText(path, sizeof path, fileName)) return nullptr;
    // its own dependencies are looked for next to it first
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Loads a library of the runtime. With a directory: by full path from there, and nowhere else,
// so that a library of the same name next to the executable or in the current directory is
// never taken instead. With an empty directory: the executable's folder and the system folder,
// then each absolute entry of PATH in order; the current directory is not searched. Returns
// null when the library cannot be loaded.
HMODULE LoadRuntimeLibrary(const char* directory, const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    if (directory && *directory) return LoadByFullPath(directory, fileName);
    HMODULE library =
        LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library) return library;
    char* path = ReadEnvironment("PATH");
    char* rest = path;
    for (char* entry = NextListEntry(&rest, ';'); entry && !library; entry = NextListEntry(&rest, ';')) {
        char candidate[PATH_CAPACITY];
        if (IsAbsolutePath(entry) && JoinPath(candidate, sizeof candidate, entry, "\\") &&
            AppendText(candidate, sizeof candidate, fileName) && PathExists(candidate))
            library = LoadLibraryExA(candidate, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    MemFree(path);
    return library;
}

// The Java feature version named by the chosen runtime's "release" file, or 0 when there is
// none or it names none. Without a chosen runtime folder there is no file to read: the bare
// "\release" would name one at the root of the current drive.
uint32_t RuntimeReleaseVersion(void) {
    char path[PATH_CAPACITY];
    if (!RuntimeDiscovery.runtimeDirectory[0]) return 0;
    if (!JoinPath(path, sizeof path, RuntimeDiscovery.runtimeDirectory, "\\release")) return 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    char* text = (char*)MemAlloc(RELEASE_READ_LIMIT);
    DWORD length = 0;
    if (text && !ReadFile(file, text, RELEASE_READ_LIMIT, &length, nullptr)) length = 0;
    CloseHandle(file);
    uint32_t version = text ? ReleaseFileJavaVersion(text, length) : 0;
    MemFree(text);
    return version;
}

// Loads jvm.dll (from the discovered VM directory) and creates the VM with the discovered
// options, the security-manager pair when there is a policy file, then the gathered ones (the
// VMARGS options and those of the VM options files).
// Fills the VM and the main thread's environment of LauncherState. Returns 0 when created,
// CREATE_VM_NO_LIBRARY when jvm.dll cannot be loaded or lacks either invocation export,
// JNI_ERR without creating when a policy file asks for a security manager that the runtime
// (24 or later) cannot run, JNI_EINVAL without creating when there are more than 64 options
// (both with *explanation set to the message that says so; 0 otherwise), and otherwise what
// JNI_CreateJavaVM returned. ShowVmCreationFailure then shows what the VM printed. A VM that ends
// the process during creation shows ERROR_VM_UNKNOWN's message with its words first.
int CreateJavaVm(const VmOptionList* extra, int serverPreference, int* explanation) {
    RuntimeDiscoveryRecord* d = &RuntimeDiscovery;
    if (!d->discovered) DiscoverRuntime(nullptr, serverPreference);
    *explanation = 0;
    ClearVmOutput();
    HMODULE library = LoadRuntimeLibrary(d->vmDirectory, "jvm.dll");
    if (!library) return CREATE_VM_NO_LIBRARY;
    GetDefaultJavaVMInitArgsProc getDefaults =
        (GetDefaultJavaVMInitArgsProc)(void*)GetProcAddress(library, "JNI_GetDefaultJavaVMInitArgs");
    CreateJavaVMProc create = (CreateJavaVMProc)(void*)GetProcAddress(library, "JNI_CreateJavaVM");
    if (!getDefaults || !create) return CREATE_VM_NO_LIBRARY;

    // The print hook comes first so that it is in place while the VM reads the other options;
    // the exit and abort hooks come last, as the VM ends a process only after reading them all.
    JavaVMOption options[1 + MAX_VM_OPTIONS + 2];
    int count = 0;
    options[count].optionString = (char*)"vfprintf";
    options[count++].extraInfo = (void*)CaptureVmOutput;
    char* base[] = {d->applicationPathOption, d->applicationNameOption, d->applicationVersionOption,
                    d->classPathOption,       d->extDirsOption,         d->libraryPathOption};
    // The builder counts --vm-args against what is left of the options after these.
    static_assert(sizeof base / sizeof base[0] == QV_LAUNCHER_VM_OPTIONS, "format.h counts the launcher's own options");
    for (size_t i = 0; i < sizeof base / sizeof base[0]; ++i) {
        options[count].optionString = base[i];
        options[count++].extraInfo = nullptr;
    }
    if (d->securityPolicyOption[0]) {
        if (RuntimeReleaseVersion() > SECURITY_MANAGER_LAST_VERSION) {
            *explanation = EXPLAIN_SECURITY_MANAGER_REFUSED;
            return JNI_ERR;
        }
        options[count].optionString = (char*)"-Djava.security.manager";
        options[count++].extraInfo = nullptr;
        options[count].optionString = d->securityPolicyOption;
        options[count++].extraInfo = nullptr;
    }
    for (int i = 0; extra && i < extra->count; ++i) {
        if (count == 1 + MAX_VM_OPTIONS) {
            *explanation = EXPLAIN_TOO_MANY_VM_OPTIONS;
            return JNI_EINVAL;
        }
        options[count].optionString = extra->options[i];
        options[count++].extraInfo = nullptr;
    }
    options[count].optionString = (char*)"exit";
    options[count++].extraInfo = (void*)VmExitDuringCreation;
    options[count].optionString = (char*)"abort";
    options[count++].extraInfo = (void*)VmAbortDuringCreation;

    JavaVMInitArgs arguments;
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = count;
    arguments.options = options;
    arguments.ignoreUnrecognized = JNI_TRUE;
    getDefaults(&arguments);
    // the defaults call may write the record: what is passed is ours
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = count;
    arguments.options = options;
    arguments.ignoreUnrecognized = JNI_TRUE;
    mainThreadId = GetCurrentThreadId();
    BeginVmOutputCapture(library);
    int result = create(&LauncherState.vm, (void**)&LauncherState.mainEnv, &arguments);
    EndVmOutputCapture();
    if (result != JNI_OK) {
        LauncherState.vm = nullptr;
        LauncherState.mainEnv = nullptr;
    }
    return result;
}
