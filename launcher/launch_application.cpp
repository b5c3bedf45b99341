// The launch steps from the application's loader on: the loader, its main class and main method,
// the String[] of the arguments, the opening of forwarding and the first main call.
#include "launch_run.h"

enum { MAX_LOADER_ARRAYS = 4 };

// One of the two loaders that the executable may carry, with the resources handed to its
// initialize as byte arrays, in order. An optional resource that is absent gives a null array;
// a required one gives an empty array.
struct LoaderKind {
    const char* className;
    const char* resourceName;
    const char* constructorText;  // arguments of ERROR_METHOD_NOT_FOUND
    const char* initializeText;
    const char* initializeDescriptor;
    int arraysRequired;
    int arrayCount;
    const char* arrayResources[MAX_LOADER_ARRAYS];
};

// The classic loader is kept although this repository's builder never writes one: executables
// whose builder carried a ClassicLoader class and the application as one JAR resource still start.
static const LoaderKind LoaderKinds[] = {
    {"PackLoader",
     QV_RES_PACK_LOADER,
     "PackLoader#init()",
     "PackLoader#initialize(byte[], byte[], byte[], byte[])",
     "([B[B[B[B)Ljava/lang/Class;",
     0,
     4,
     {QV_RES_CLASSES_PACK_GZ, QV_RES_RESOURCES_GZ, QV_RES_SPLASH_PATH, QV_RES_SPLASH_IMAGE}},
    {"ClassicLoader",
     QV_RES_CLASSIC_LOADER,
     "ClassicLoader#init()",
     "ClassicLoader#initialize(byte[])",
     "([B)Ljava/lang/Class;",
     1,
     1,
     {QV_RES_JAR}},
};

// Shows ERROR_MAIN_CLASS's message followed by a line break and the pending Java exception's
// text (the message alone when none is pending), and returns ERROR_MAIN_CLASS.
static int ReportMainClassFailure(void) {
    char* lead = (char*)MemAlloc(MESSAGE_CAPACITY);
    if (lead) {
        CopyText(lead, MESSAGE_CAPACITY, MessageText(ERROR_MAIN_CLASS));
        AppendText(lead, MESSAGE_CAPACITY, "\r\n");
    }
    return ReportWithPendingException(ERROR_MAIN_CLASS, lead ? lead : MessageText(ERROR_MAIN_CLASS));
}

// Makes a Java byte array holding the whole named resource. Returns 1 with *array set (null for
// an absent optional resource), or 0 when the VM could not make or fill the array (its
// OutOfMemoryError is then pending).
static int MakeResourceArray(JNIEnv* env, const char* resourceName, int required, jbyteArray* array) {
    *array = nullptr;
    unsigned char* data = GetResourceData(resourceName);
    if (!data && !required) return 1;
    uint32_t size = data ? GetResourceSize(resourceName) : 0;
    if (size > 0x7FFFFFFF) return 0;
    jbyteArray made = (*env)->NewByteArray(env, (jsize)size);
    if (!made || (*env)->ExceptionCheck(env)) return 0;
    if (size) {
        (*env)->SetByteArrayRegion(env, made, 0, (jsize)size, (const jbyte*)data);
        if ((*env)->ExceptionCheck(env)) return 0;
    }
    *array = made;
    return 1;
}

// One loader: define it, make it, hand it its arrays and keep the class it returns.
// ERROR_CLASS_NOT_FOUND, ERROR_METHOD_NOT_FOUND and ERROR_OBJECT_NOT_CREATED as the loader's texts
// say; arrays that cannot be made end the launch under ERROR_MAIN_CLASS with the VM's
// OutOfMemoryError, as a main class that cannot be loaded.
static int RunLoader(LaunchRun* run, const LoaderKind* kind) {
    JNIEnv* env = LauncherState.mainEnv;
    jclass loaderClass = DefineBootstrapClass(env, kind->className, kind->resourceName);
    if (!loaderClass) return ReportCodeWith(ERROR_CLASS_NOT_FOUND, kind->className);
    jmethodID constructor = (*env)->GetMethodID(env, loaderClass, "<init>", "()V");
    if (!constructor) {
        ClearPendingException(env);
        return ReportCodeWith(ERROR_METHOD_NOT_FOUND, kind->constructorText);
    }
    jobject loader = (*env)->NewObject(env, loaderClass, constructor);
    if (!loader || (*env)->ExceptionCheck(env)) {
        ClearPendingException(env);
        return ReportCodeWith(ERROR_OBJECT_NOT_CREATED, kind->className);
    }
    jbyteArray arrays[MAX_LOADER_ARRAYS] = {};
    for (int i = 0; i < kind->arrayCount; ++i)
        if (!MakeResourceArray(env, kind->arrayResources[i], kind->arraysRequired, &arrays[i]))
            return ReportMainClassFailure();
    jmethodID initialize = (*env)->GetMethodID(env, loaderClass, "initialize", kind->initializeDescriptor);
    if (!initialize) {
        ClearPendingException(env);
        return ReportCodeWith(ERROR_METHOD_NOT_FOUND, kind->initializeText);
    }
    if (kind->arrayCount == 4)
        run->mainClass =
            (jclass)(*env)->CallObjectMethod(env, loader, initialize, arrays[0], arrays[1], arrays[2], arrays[3]);
    else
        run->mainClass = (jclass)(*env)->CallObjectMethod(env, loader, initialize, arrays[0]);
    return STEP_NEXT;
}

// The pack loader when PACK_LOADER is present (CLASSIC_LOADER is then never read), else the
// classic loader, else ERROR_NO_CLASS_LOADER.
int LoadApplication(LaunchRun* run) {
    for (size_t i = 0; i < sizeof LoaderKinds / sizeof LoaderKinds[0]; ++i)
        if (GetResourceData(LoaderKinds[i].resourceName)) return RunLoader(run, &LoaderKinds[i]);
    return ReportCode(ERROR_NO_CLASS_LOADER);
}

// The loader must have returned a class with no exception pending (with one pending, JNI leaves
// the result undefined); otherwise ERROR_MAIN_CLASS with the exception's text, if any.
int CheckMainClass(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    if (run->mainClass && !(*env)->ExceptionCheck(env)) return STEP_NEXT;
    return ReportMainClassFailure();
}

// The main class as a global reference and the global reference of its defining loader
// (null for the boot loader), both for delivery threads, then its static main(String[]).
// A missing main is ERROR_NO_MAIN_METHOD.
int FindMainMethod(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    LauncherState.mainClass = (jclass)(*env)->NewGlobalRef(env, run->mainClass);
    if (!LauncherState.mainClass) {
        ClearPendingException(env);
        return ReportMainClassFailure();
    }
    jclass classClass = (*env)->FindClass(env, "java/lang/Class");
    jmethodID getClassLoader =
        classClass ? (*env)->GetMethodID(env, classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
    jobject loader = getClassLoader ? (*env)->CallObjectMethod(env, run->mainClass, getClassLoader) : nullptr;
    ClearPendingException(env);
    if (loader) {
        LauncherState.mainContextLoader = (*env)->NewGlobalRef(env, loader);
        ClearPendingException(env);
    }
    LauncherState.mainMethod =
        (*env)->GetStaticMethodID(env, LauncherState.mainClass, "main", "([Ljava/lang/String;)V");
    if (!LauncherState.mainMethod) {
        ClearPendingException(env);
        return ReportCode(ERROR_NO_MAIN_METHOD);
    }
    return STEP_NEXT;
}

// The String[] of arguments 1 onward (the program name is never passed); a null
// argument is a null element. When the VM cannot make the array or a string, main is not called
// and the launch ends as a main that threw: the exception's text, EXIT_MAIN_THREW.
int BuildMainArguments(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    jclass stringClass = (*env)->FindClass(env, "java/lang/String");
    if (!stringClass) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
    jobjectArray array = (*env)->NewObjectArray(env, run->argumentCount - 1, stringClass, nullptr);
    if (!array || (*env)->ExceptionCheck(env)) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
    for (int i = 1; i < run->argumentCount; ++i) {
        if (!run->arguments[i]) continue;
        jstring argument = ToJavaString(env, run->arguments[i]);
        if (!argument) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
        (*env)->SetObjectArrayElement(env, array, i - 1, argument);
        if ((*env)->ExceptionCheck(env)) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
        (*env)->DeleteLocalRef(env, argument);  // a long command line must not exhaust local references
    }
    run->mainArguments = array;
    return STEP_NEXT;
}

// From here on forwarded command lines are delivered; the main class and method are set.
int OpenForwarding(LaunchRun* run) {
    ReleaseShareMutex(run);
    return STEP_NEXT;
}

// The first main call; an exception that escapes it is shown with its text alone and ends the
// launch with EXIT_MAIN_THREW.
int CallMain(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    (*env)->CallStaticVoidMethod(env, LauncherState.mainClass, LauncherState.mainMethod, run->mainArguments);
    if ((*env)->ExceptionCheck(env)) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
    return EXIT_NORMAL;
}
