// The launch steps between the VM's creation and the application's loader: the runtime version
// check and the bootstrap classes of format.h's table that come before the loader (the older URL
// classes and the loader's helpers, the log stream, the uncaught-exception handler).
#include "inflate/inflate_natives.h"
#include "launch_run.h"

// Runtimes up to 1.4 have no default uncaught-exception handler.
enum { LAST_VERSION_WITHOUT_HANDLER = (1 << QV_VERSION_MAJOR_SHIFT) | (4 << QV_VERSION_MINOR_SHIFT) | 0xFFFF };

const BootstrapClass BootstrapClasses[] = {
#define BOOTSTRAP_ROW(className, resourceName, classFile, classVersion, definedWhen) \
    {className, #resourceName, definedWhen},
    QV_BOOTSTRAP_CLASSES(BOOTSTRAP_ROW)
#undef BOOTSTRAP_ROW
};
const size_t BootstrapClassCount = sizeof BootstrapClasses / sizeof BootstrapClasses[0];

const BootstrapClass* BootstrapClassDefined(int definedWhen) {
    for (size_t i = 0; i < BootstrapClassCount; ++i)
        if (BootstrapClasses[i].definedWhen == definedWhen) return &BootstrapClasses[i];
    return nullptr;
}

// The runtime must be at least the packed version in TARGET_VERSION, compared unsigned;
// ERROR_RUNTIME_TOO_OLD shows the stored display text. An executable without a readable TARGET_VERSION (absent
// or under four bytes) states no minimum, and every runtime passes.
int CheckRuntimeVersion(LaunchRun* run) {
    run->runtimeVersion = RuntimeVersion(LauncherState.mainEnv);
    ClearPendingException(LauncherState.mainEnv);
    uint32_t required = 0;
    // Wider than the message takes, so that the message cuts the text at a whole character.
    char display[LIST_CAPACITY];
    if (!ReadTargetVersion(GetResourceData(QV_RES_TARGET_VERSION), GetResourceSize(QV_RES_TARGET_VERSION), &required,
                           display, sizeof display))
        return STEP_NEXT;
    if (required > run->runtimeVersion) return ReportCodeWith(ERROR_RUNTIME_TOO_OLD, display);
    return STEP_NEXT;
}

// The classes that the loader finds by name in the same (boot) loader, in the table's order: the
// two of the older resource URL scheme, whose first one missing ends the launch with
// ERROR_CLASS_NOT_FOUND and its name, and the helpers of the 49.0 loader (the payload reader and
// the quorvel URL scheme), defined where the runtime takes them and else skipped silently: a
// runtime too old for them cannot run that loader either, which then fails by its own name.
int DefineClassesBeforeLoader(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    for (size_t i = 0; i < BootstrapClassCount; ++i) {
        const BootstrapClass* row = &BootstrapClasses[i];
        if (row->definedWhen != QV_DEFINE_BEFORE_LOADER && row->definedWhen != QV_DEFINE_FOR_LOADER) continue;
        jclass defined = DefineBootstrapClass(env, row->className, row->resourceName);
        if (!defined && row->definedWhen == QV_DEFINE_BEFORE_LOADER)
            return ReportCodeWith(ERROR_CLASS_NOT_FOUND, row->className);
        // The payload reader's block inflater; without it the reader uses the runtime's.
        if (defined && EqualsIgnoreCase(row->resourceName, QV_RES_PAYLOAD_INDEX)) RegisterPayloadNatives(env, defined);
        if (defined) (*env)->DeleteLocalRef(env, defined);  // the boot loader keeps the class
    }
    return STEP_NEXT;
}

// Unless NOLOG: the application's standard streams into the log file next to the executable,
// or in the user's own folder for the application where the chosen folder cannot be written.
// Fails silently in every case, leaving no exception pending.
int InstallLogStream(LaunchRun* run) {
    const BootstrapClass* row = BootstrapClassDefined(QV_DEFINE_UNLESS_NOLOG);
    if (HasFlag(run, QV_FLAG_NOLOG) || !row) return STEP_NEXT;
    JNIEnv* env = LauncherState.mainEnv;
    jclass logStream = DefineBootstrapClass(env, row->className, row->resourceName);
    if (!logStream) return STEP_NEXT;
    jmethodID initialize =
        (*env)->GetStaticMethodID(env, logStream, "initialize", "(Ljava/lang/String;Ljava/lang/String;)V");
    jstring javaPath = nullptr, javaUserFolder = nullptr;
    if (initialize) {
        char path[PATH_CAPACITY];
        ReadExecutablePath(path, nullptr);
        javaPath = ToJavaString(env, path);
        // Without a user folder the log stays where the rules put it, or nowhere.
        if (javaPath && UserDataFolder(path)) javaUserFolder = ToJavaString(env, path);
        ClearPendingException(env);
    }
    if (javaPath) {
        (*env)->CallStaticVoidMethod(env, logStream, initialize, javaPath, javaUserFolder);
        (*env)->DeleteLocalRef(env, javaPath);
    }
    if (javaUserFolder) (*env)->DeleteLocalRef(env, javaUserFolder);
    ClearPendingException(env);
    (*env)->DeleteLocalRef(env, logStream);
    return STEP_NEXT;
}

// On runtimes 1.5 and later: the default uncaught-exception handler and its native method. A
// class or initialize that is missing skips the step silently; a refused registration is
// ERROR_NATIVES_NOT_REGISTERED. An exception that initialize leaves pending is cleared before the
// registration.
int InstallUncaughtHandler(LaunchRun* run) {
    const BootstrapClass* row = BootstrapClassDefined(QV_DEFINE_FROM_JAVA_5);
    if (run->runtimeVersion <= LAST_VERSION_WITHOUT_HANDLER || !row) return STEP_NEXT;
    JNIEnv* env = LauncherState.mainEnv;
    jclass handler = DefineBootstrapClass(env, row->className, row->resourceName);
    if (!handler) return STEP_NEXT;
    jmethodID initialize = (*env)->GetStaticMethodID(env, handler, "initialize", "()V");
    int refused = 0;
    if (initialize) {
        (*env)->CallStaticVoidMethod(env, handler, initialize);
        ClearPendingException(env);
        JNINativeMethod native = {(char*)"UncaughtException", (char*)"(Ljava/lang/String;Ljava/lang/String;)V",
                                  (void*)UncaughtExceptionNative};
        refused = (*env)->RegisterNatives(env, handler, &native, 1) != 0;
    }
    ClearPendingException(env);
    (*env)->DeleteLocalRef(env, handler);  // the boot loader keeps the class and its native
    return refused ? ReportCodeWith(ERROR_NATIVES_NOT_REGISTERED, "UncaughtException") : STEP_NEXT;
}
