// The launch steps from the application's loader on: the loader, its main class and main method,
// the String[] of the arguments, the opening of forwarding and the first main call.
#include "launch_run.h"

enum { MAX_LOADER_ARGUMENTS = 5 };

// How an initialize takes the executable's resources.
enum ArgumentKind {
    HAND_BUFFERS,  // ByteBuffers over the loaded resource memory, no copy (a VM without direct
                   // buffers gets heap buffers)
    HAND_ARRAYS    // byte[] copies
};

// One initialize of a loader, with the resources handed to it in order. An optional resource that
// is absent is handed as null; a required one as an empty buffer or array. An entry that takes
// the executable file gets two more arguments after the resources: the executable's path and the
// offset in that file of its first resource's bytes (PAYLOAD), so that the loader can read them
// from the file rather than from the image (null and 0 when the launcher cannot tell them).
struct LoaderEntry {
    const char* text;  // argument of ERROR_METHOD_NOT_FOUND
    const char* descriptor;
    int argumentKind;
    int argumentCount;
    const char* resources[MAX_LOADER_ARGUMENTS];
    int takesFile;
};

// One of the two loaders that the executable may carry, with its initialize entries in the order
// they are looked for.
struct LoaderKind {
    const char* className;
    const char* resourceName;
    const char* constructorText;  // argument of ERROR_METHOD_NOT_FOUND
    int resourcesRequired;
    int entryCount;
    LoaderEntry entries[3];
};

#define BYTE_BUFFER "Ljava/nio/ByteBuffer;"

// PackLoader takes views of the payload (or of the two archives of executables built before it)
// and of the splash resources, with the executable's file and where the payload lies in it. The
// view initialize without the file, and then the byte-array one, are looked for only when the
// newer one is absent: a pack loader built before either still starts. The classic loader is
// kept although this repository's builder never writes one: executables whose builder carried a
// ClassicLoader class and the application as one JAR resource still start.
static const LoaderKind LoaderKinds[] = {
    {"PackLoader",
     QV_RES_PACK_LOADER,
     "PackLoader#init()",
     0,
     3,
     {{"PackLoader#initialize(ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, String, long)",
       "(" BYTE_BUFFER BYTE_BUFFER BYTE_BUFFER BYTE_BUFFER BYTE_BUFFER "Ljava/lang/String;J)Ljava/lang/Class;",
       HAND_BUFFERS,
       5,
       {QV_RES_PAYLOAD, QV_RES_CLASSES_PACK_GZ, QV_RES_RESOURCES_GZ, QV_RES_SPLASH_PATH, QV_RES_SPLASH_IMAGE},
       1},
      {"PackLoader#initialize(ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer)",
       "(" BYTE_BUFFER BYTE_BUFFER BYTE_BUFFER BYTE_BUFFER BYTE_BUFFER ")Ljava/lang/Class;",
       HAND_BUFFERS,
       5,
       {QV_RES_PAYLOAD, QV_RES_CLASSES_PACK_GZ, QV_RES_RESOURCES_GZ, QV_RES_SPLASH_PATH, QV_RES_SPLASH_IMAGE},
       0},
      {"PackLoader#initialize(byte[], byte[], byte[], byte[])",
       "([B[B[B[B)Ljava/lang/Class;",
       HAND_ARRAYS,
       4,
       {QV_RES_CLASSES_PACK_GZ, QV_RES_RESOURCES_GZ, QV_RES_SPLASH_PATH, QV_RES_SPLASH_IMAGE},
       0}}},
    {"ClassicLoader",
     QV_RES_CLASSIC_LOADER,
     "ClassicLoader#init()",
     1,
     1,
     {{"ClassicLoader#initialize(byte[])", "([B)Ljava/lang/Class;", HAND_ARRAYS, 1, {QV_RES_JAR}, 0}}},
};

// Shows ERROR_MAIN_CLASS's message followed by a line break and the pending Java exception's
// text (the message alone when none is pending), and returns ERROR_MAIN_CLASS.
static int ReportMainClassFailure(void) {
    WideChar* lead = (WideChar*)MemAlloc(MESSAGE_CAPACITY * sizeof(WideChar));
    if (lead) {
        CopyWide(lead, MESSAGE_CAPACITY, MessageText(ERROR_MAIN_CLASS));
        AppendWide(lead, MESSAGE_CAPACITY, u"\r\n");
    }
    return ReportWithPendingException(ERROR_MAIN_CLASS, lead ? lead : MessageText(ERROR_MAIN_CLASS));
}

// A new Java byte array holding a copy of the bytes; null when the VM could not make or fill it
// (its OutOfMemoryError is then pending).
static jbyteArray CopyToArray(JNIEnv* env, const unsigned char* data, uint32_t size) {
    jbyteArray made = (*env)->NewByteArray(env, (jsize)size);
    if (!made || (*env)->ExceptionCheck(env)) return nullptr;
    if (size) {
        (*env)->SetByteArrayRegion(env, made, 0, (jsize)size, (const jbyte*)data);
        if ((*env)->ExceptionCheck(env)) {
            (*env)->DeleteLocalRef(env, made);
            return nullptr;
        }
    }
    return made;
}

// A heap ByteBuffer (ByteBuffer.wrap) over a copy of the bytes, for a VM that makes no direct
// buffer; null when the VM refuses (an exception pending, or ByteBuffer.wrap missing).
static jobject HeapBuffer(JNIEnv* env, const unsigned char* data, uint32_t size) {
    jclass byteBuffer = (*env)->FindClass(env, "java/nio/ByteBuffer");
    jmethodID wrap =
        byteBuffer ? (*env)->GetStaticMethodID(env, byteBuffer, "wrap", "([B)Ljava/nio/ByteBuffer;") : nullptr;
    jbyteArray array = wrap ? CopyToArray(env, data, size) : nullptr;
    jobject buffer = array ? (*env)->CallStaticObjectMethod(env, byteBuffer, wrap, array) : nullptr;
    if (buffer && (*env)->ExceptionCheck(env)) buffer = nullptr;
    if (array) (*env)->DeleteLocalRef(env, array);
    if (byteBuffer) (*env)->DeleteLocalRef(env, byteBuffer);
    return buffer;
}

// A view of the bytes where they lie in the loaded executable (read-only memory that lives as
// long as the process): a direct ByteBuffer, or, when the VM cannot make one (it refuses, or its
// JNI is older than 1.4 and has no such function), a heap buffer over a copy. Null when neither
// can be made (an exception pending).
static jobject ResourceBuffer(JNIEnv* env, unsigned char* data, uint32_t size, int directBuffers) {
    jobject direct = directBuffers ? (*env)->NewDirectByteBuffer(env, data, (jlong)size) : nullptr;
    if (direct && !(*env)->ExceptionCheck(env)) return direct;
    ClearPendingException(env);
    return HeapBuffer(env, data, size);
}

// Makes the Java argument that hands the named resource to an initialize of the kind. Returns 1
// with *argument set (null for an absent optional resource), or 0 when the VM could not make it
// (its exception is then pending).
static int MakeResourceArgument(JNIEnv* env, const char* resourceName, int required, int kind, int directBuffers,
                                jobject* argument) {
    *argument = nullptr;
    unsigned char* data = GetResourceData(resourceName);
    if (!data && !required) return 1;
    uint32_t size = data ? GetResourceSize(resourceName) : 0;
    if (size > 0x7FFFFFFF) return 0;
    static unsigned char none;  // an absent required resource is handed as empty
    if (!data) data = &none;
    *argument =
        kind == HAND_BUFFERS ? ResourceBuffer(env, data, size, directBuffers) : (jobject)CopyToArray(env, data, size);
    return *argument != nullptr;
}

// The executable's full path as a Java string and the offset in that file of the named resource's
// bytes, for a loader that reads them from the file: null and 0 when the resource is absent, when
// its bytes do not lie whole in a section's raw data, when the path is too long to be had whole,
// or when the VM cannot make the string (its exception is cleared: the loader then reads the
// image, as without the file).
static jstring ExecutableFile(JNIEnv* env, const char* resourceName, jlong* offset) {
    *offset = 0;
    unsigned char* data = GetResourceData(resourceName);
    if (!data) return nullptr;
    uint32_t at = ImageFileOffset((const unsigned char*)GetModuleHandleW(nullptr), data, GetResourceSize(resourceName));
    wchar_t path[PATH_CAPACITY];
    DWORD length = at ? GetModuleFileNameW(nullptr, path, PATH_CAPACITY) : 0;
    if (length == 0 || length >= PATH_CAPACITY) return nullptr;
    jstring file = (*env)->NewString(env, (const jchar*)path, (jsize)length);
    if (!file || (*env)->ExceptionCheck(env)) {
        ClearPendingException(env);
        return nullptr;
    }
    *offset = (jlong)at;
    return file;
}

// The first initialize entry of the kind that the loader class has, with its method id; null,
// with nothing pending, when it has none.
static const LoaderEntry* FindInitialize(JNIEnv* env, jclass loaderClass, const LoaderKind* kind,
                                         jmethodID* initialize) {
    for (int i = 0; i < kind->entryCount; ++i) {
        *initialize = (*env)->GetMethodID(env, loaderClass, "initialize", kind->entries[i].descriptor);
        if (*initialize) return &kind->entries[i];
        ClearPendingException(env);
    }
    return nullptr;
}

// Deletes the local references of the list (null ones are skipped).
static void DeleteLocalRefs(JNIEnv* env, jobject* references, int count) {
    for (int i = 0; i < count; ++i)
        if (references[i]) (*env)->DeleteLocalRef(env, references[i]);
}

// Hands the arguments (and, to an entry that takes it, the executable's file) to the loader's
// initialize and keeps the class it returns in run; the arguments' local references are deleted
// afterwards, so that nothing made for the loader stays referenced during main.
static void CallInitialize(LaunchRun* run, jobject loader, jmethodID initialize, const LoaderEntry* entry,
                           jobject* arguments) {
    JNIEnv* env = LauncherState.mainEnv;
    jobject* a = arguments;
    if (entry->takesFile) {
        jlong offset = 0;
        jstring file = ExecutableFile(env, entry->resources[0], &offset);
        run->mainClass =
            (jclass)(*env)->CallObjectMethod(env, loader, initialize, a[0], a[1], a[2], a[3], a[4], file, offset);
        if (file) (*env)->DeleteLocalRef(env, file);
    } else if (entry->argumentCount == 5)
        run->mainClass = (jclass)(*env)->CallObjectMethod(env, loader, initialize, a[0], a[1], a[2], a[3], a[4]);
    else if (entry->argumentCount == 4)
        run->mainClass = (jclass)(*env)->CallObjectMethod(env, loader, initialize, a[0], a[1], a[2], a[3]);
    else
        run->mainClass = (jclass)(*env)->CallObjectMethod(env, loader, initialize, a[0]);
    DeleteLocalRefs(env, arguments, entry->argumentCount);
}

// One loader: define it, make it, hand it its resources and keep the class it returns.
// ERROR_CLASS_NOT_FOUND, ERROR_METHOD_NOT_FOUND and ERROR_OBJECT_NOT_CREATED as the loader's texts
// say; arguments that cannot be made end the launch under ERROR_MAIN_CLASS with the VM's
// OutOfMemoryError, as a main class that cannot be loaded. The loader's own local references are
// deleted before the step ends.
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
    jmethodID initialize = nullptr;
    const LoaderEntry* entry = FindInitialize(env, loaderClass, kind, &initialize);
    if (!entry) return ReportCodeWith(ERROR_METHOD_NOT_FOUND, kind->entries[0].text);
    jobject arguments[MAX_LOADER_ARGUMENTS] = {};
    int directBuffers = entry->argumentKind == HAND_BUFFERS && (*env)->GetVersion(env) >= JNI_VERSION_1_4;
    for (int i = 0; i < entry->argumentCount; ++i)
        if (!MakeResourceArgument(env, entry->resources[i], kind->resourcesRequired, entry->argumentKind, directBuffers,
                                  &arguments[i]))
            return ReportMainClassFailure();
    CallInitialize(run, loader, initialize, entry, arguments);
    (*env)->DeleteLocalRef(env, loader);
    (*env)->DeleteLocalRef(env, loaderClass);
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
// (null for the boot loader), both for delivery threads, then its static main(String[]). The
// local references end here.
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
        (*env)->DeleteLocalRef(env, loader);
    }
    if (classClass) (*env)->DeleteLocalRef(env, classClass);
    (*env)->DeleteLocalRef(env, run->mainClass);  // the global reference stands for it from here on
    run->mainClass = nullptr;
    LauncherState.mainMethod =
        (*env)->GetStaticMethodID(env, LauncherState.mainClass, "main", "([Ljava/lang/String;)V");
    if (!LauncherState.mainMethod) {
        ClearPendingException(env);
        return ReportCode(ERROR_NO_MAIN_METHOD);
    }
    return STEP_NEXT;
}

// The String[] of arguments 1 onward (the program name is never passed), each made from the
// command line's UTF-16 units as typed, whatever the ANSI code page can spell; a null argument
// is a null element. When the VM cannot make the array or a string, main is not called
// and the launch ends as a main that threw: the exception's text, EXIT_MAIN_THREW.
int BuildMainArguments(LaunchRun* run) {
    JNIEnv* env = LauncherState.mainEnv;
    jclass stringClass = (*env)->FindClass(env, "java/lang/String");
    if (!stringClass) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
    jobjectArray array = (*env)->NewObjectArray(env, run->argumentCount - 1, stringClass, nullptr);
    (*env)->DeleteLocalRef(env, stringClass);
    if (!array || (*env)->ExceptionCheck(env)) return ReportWithPendingException(EXIT_MAIN_THREW, nullptr);
    for (int i = 1; i < run->argumentCount; ++i) {
        if (!run->arguments[i]) continue;
        jstring argument = (*env)->NewString(env, (const jchar*)run->arguments[i], (jsize)lstrlenW(run->arguments[i]));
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
