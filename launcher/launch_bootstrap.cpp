// Steps 11 to 15 of the launch sequence: the version check and the bootstrap classes that come
// before the application's loader (the URL scheme, the log stream, the uncaught-exception handler).
#include "launch_run.h"

enum { LAST_VERSION_WITHOUT_HANDLER = 0x0104FFFF };  // runtimes up to 1.4 have no default handler

// Step 11: the runtime must be at least the packed version in TARGET_VERSION, compared unsigned;
// failure 8 shows the stored display text. An executable without a readable TARGET_VERSION (absent
// or under four bytes) states no minimum, and every runtime passes.
int CheckRuntimeVersion(LaunchRun* run) {
    run->runtimeVersion = RuntimeVersion(LauncherState.mainEnv);
    ClearPendingException(LauncherState.mainEnv);
    uint32_t required = 0;
    char display[MESSAGE_CAPACITY];
    if (!ReadTargetVersion(GetResourceData("TARGET_VERSION"), GetResourceSize("TARGET_VERSION"), &required,
                           display, sizeof display))
        return STEP_NEXT;
    if (required > run->runtimeVersion) return ReportCodeWith(ERROR_RUNTIME_TOO_OLD, display);
    return STEP_NEXT;
}

// Steps 12 and 13: the two classes of the resource URL scheme, which PackLoader finds by name in
// the same (boot) loader. Either missing is failure 9.
int DefineUrlClasses(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    if (!DefineBootstrapClass(env, "URLConnection", "URL_CONNECTION"))
        return ReportCodeWith(ERROR_CLASS_NOT_FOUND, "URLConnection");
    if (!DefineBootstrapClass(env, "URLStreamHandler", "URL_STREAM_HANDLER"))
        return ReportCodeWith(ERROR_CLASS_NOT_FOUND, "URLStreamHandler");
    return STEP_NEXT;
}

// Step 14, unless NOLOG: the application's standard streams into the log file next to the
// executable. Fails silently in every case, leaving no exception pending.
int InstallLogStream(LaunchRun* run) {
    if (HasFlag(run, "NOLOG")) return STEP_NEXT;
    JNIEnv* env = LauncherState.mainEnv;
    jclass logStream = DefineBootstrapClass(env, "FileLogStream", "FILELOG_STREAM");
    if (!logStream) return STEP_NEXT;
    jmethodID initialize = (*env)->GetStaticMethodID(env, logStream, "initialize", "(Ljava/lang/String;)V");
    if (!initialize) {
        ClearPendingException(env);
        return STEP_NEXT;
    }
    char path[PATH_CAPACITY];
    ReadExecutablePath(path);
    jstring javaPath = ToJavaString(env, path);
    if (!javaPath) {
        ClearPendingException(env);
        return STEP_NEXT;
    }
    (*env)->CallStaticVoidMethod(env, logStream, initialize, javaPath);
    ClearPendingException(env);
    return STEP_NEXT;
}

// Step 15, on runtimes 1.5 and later: the default uncaught-exception handler and its native
// method. A class or initialize that is missing skips the step silently; a refused registration
// is failure 13. An exception that initialize leaves pending is cleared before the registration.
int InstallUncaughtHandler(LaunchRun* run) {
    if (run->runtimeVersion <= LAST_VERSION_WITHOUT_HANDLER) return STEP_NEXT;
    JNIEnv* env = LauncherState.mainEnv;
    jclass handler = DefineBootstrapClass(env, "UncaughtHandler", "UNCAUGHT_HANDLER");
    if (!handler) return STEP_NEXT;
    jmethodID initialize = (*env)->GetStaticMethodID(env, handler, "initialize", "()V");
    if (!initialize) {
        ClearPendingException(env);
        return STEP_NEXT;
    }
    (*env)->CallStaticVoidMethod(env, handler, initialize);
    ClearPendingException(env);
    JNINativeMethod native = {(char*)"UncaughtException", (char*)"(Ljava/lang/String;Ljava/lang/String;)V",
                              (void*)UncaughtExceptionNative};
    if ((*env)->RegisterNatives(env, handler, &native, 1) != 0) {
        ClearPendingException(env);
        return ReportCodeWith(ERROR_NATIVES_NOT_REGISTERED, "UncaughtException");
    }
    return STEP_NEXT;
}
