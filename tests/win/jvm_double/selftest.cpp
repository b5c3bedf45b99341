// Self-test of the jvm.dll and splashscreen.dll doubles: loads them as the launcher does and
// drives the main paths, one child process per scenario (the double reads its script once per
// process), then checks the child's exit code and the event log.
//
//   jvm_double_selftest.exe WORK_DIR [BOOTSTRAP_DIR]   runs every scenario, exit code 0 when all pass
//   jvm_double_selftest.exe --child NAME WORK_DIR ...   runs one scenario (used by the above)
#include <windows.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/jni_interface.h"

namespace {

// Counts failed checks in this process alone. A child returns it as its exit code, so the parent's
// test for exit code 0 also covers the CHECKs made inside the child.
int failures = 0;
// A failed check is printed and counted, but execution goes on, so code that cannot continue
// without the checked value needs its own guard, as Create and Deliver have. The flush keeps the
// line from being lost if the process ends abruptly later.
#define CHECK(cond)                                                \
    do {                                                           \
        if (!(cond)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            fflush(stdout);                                        \
            ++failures;                                            \
        }                                                          \
    } while (0)

// selfDir is the folder of this executable, from which the DLL doubles are located. The parent
// hands the other two to the child on its command line, so both sides build the same paths.
std::string selfDir, workDir, bootstrapDir;

// --- class files ---

struct MethodSpec {
    unsigned flags;
    const char* name;
    const char* descriptor;
};

// Class files are big-endian, so the high byte goes first: 0x109 becomes 01 09. Bits above the low
// 16 are dropped.
void U2(std::string& b, unsigned v) {
    b += (char)(v >> 8);
    b += (char)v;
}

// Constant pool entry with tag 1 (Utf8): a two-byte length, then the bytes without a terminating
// zero. strlen gives the right length as long as the text is plain ASCII.
void Utf8(std::string& b, const char* s) {
    b += (char)1;
    U2(b, (unsigned)strlen(s));
    b += s;
}

// A class file with the given name, superclass and methods (no code: the double reads only
// the declarations).
std::string ClassFile(const char* name, const char* super, const std::vector<MethodSpec>& methods, unsigned major) {
    std::string b = "\xCA\xFE\xBA\xBE";
    U2(b, 0);
    U2(b, major);
    // The format stores the number of entries plus one, because index 0 is not used. Two methods
    // make 4 + 4 = 8 entries, stored as 9.
    U2(b, 5 + 2 * (unsigned)methods.size());
    Utf8(b, name);
    // Tag 7 marks a class entry; the two bytes after it are the index of the Utf8 entry holding
    // the name.
    b += (char)7;
    U2(b, 1);
    Utf8(b, super);
    b += (char)7;
    U2(b, 3);
    for (const MethodSpec& m : methods) {
        Utf8(b, m.name);
        Utf8(b, m.descriptor);
    }
    // Public plus the ACC_SUPER bit. The two values after it are the pool indexes of the class
    // entries for this class and its superclass.
    U2(b, 0x21);
    U2(b, 2);
    U2(b, 4);
    U2(b, 0);  // interfaces
    U2(b, 0);  // fields
    U2(b, (unsigned)methods.size());
    for (size_t i = 0; i < methods.size(); ++i) {
        U2(b, methods[i].flags);
        U2(b, 5 + 2 * (unsigned)i);
        U2(b, 6 + 2 * (unsigned)i);
        // No attributes, hence no Code attribute, even for methods that are not native.
        U2(b, 0);
    }
    // The class's own attribute count, the last two bytes of the file; ChildErrors cuts into them
    // to get a truncated class.
    U2(b, 0);
    return b;
}

// A file that cannot be opened gives the same empty string as an empty file. RunChild relies on
// this while it polls for a log the child may not have created yet.
std::string ReadFileBytes(const std::string& path) {
    std::string data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    fclose(f);
    return data;
}

// --- the VM as the launcher drives it ---

std::string printed;
// Stands in for the launcher's vfprintf hook and collects the VM's messages in printed, which only
// grows. Text beyond 2047 characters is cut, while the return value is still the full formatted
// length.
jint JNICALL PrintHook(void*, const char* format, va_list args) {
    char text[2048];
    int n = vsnprintf(text, sizeof text, format, args);
    printed += text;
    return n;
}

// Only reports the status and returns, so ending the process is left to its caller. The parent
// sees that the hook was installed from the exitHook field in the log.
void JNICALL ExitHook(jint status) {
    printf("exit hook %d\n", (int)status);
    fflush(stdout);
}

// Set by Create, then used by End and by the threads that attach themselves. It must be set before
// such a thread is started.
JavaVM* vm;

// Gives the result of JNI_CreateJavaVM, so a refusal such as JNI_EINVAL reaches the caller. A
// missing DLL or export ends the child at once with 90 or 91, since no scenario can go on without
// them. The options are taken by value because the option structures need writable char pointers.
jint Create(JNIEnv** env, std::vector<std::string> options) {
    HMODULE jvm = LoadLibraryA((selfDir + "\\jvm.dll").c_str());
    CHECK(jvm != nullptr);
    if (!jvm) ExitProcess(90);
    auto defaults = (GetDefaultJavaVMInitArgsProc)GetProcAddress(jvm, "JNI_GetDefaultJavaVMInitArgs");
    auto create = (CreateJavaVMProc)GetProcAddress(jvm, "JNI_CreateJavaVM");
    CHECK(defaults && create);
    if (!defaults || !create) ExitProcess(91);
    std::vector<JavaVMOption> list;
    for (std::string& o : options) {
        // Points into the string held by the options parameter, which lives until this function
        // returns and so outlasts the create call.
        JavaVMOption option = {&o[0], nullptr};
        // These two option names carry a function pointer in extraInfo; the other options are
        // plain text and leave it null.
        if (o == "vfprintf") option.extraInfo = (void*)PrintHook;
        if (o == "exit") option.extraInfo = (void*)ExitHook;
        list.push_back(option);
    }
    // list.data() is taken only now that the list is complete, because push_back may move the
    // elements.
    JavaVMInitArgs args = {JNI_VERSION_1_2, (jint)list.size(), list.data(), JNI_TRUE};
    defaults(&args);
    return create(&vm, (void**)env, &args);
}

// wchar_t is 16 bits on Windows, the same as jchar, so the text passes unchanged and wcslen counts
// UTF-16 units. The result is a local reference of the calling thread.
jstring JString(JNIEnv* env, const wchar_t* text) {
    return (*env)->NewString(env, (const jchar*)text, (jsize)wcslen(text));
}

// For comparing and printing: each UTF-16 unit outside ASCII becomes '?', and a null reference
// becomes "<null>", which differs from an empty string.
std::string Ascii(JNIEnv* env, jstring s) {
    if (!s) return "<null>";
    const jchar* chars = (*env)->GetStringChars(env, s, nullptr);
    std::string out;
    for (jsize i = 0; i < (*env)->GetStringLength(env, s); ++i) out += chars[i] < 128 ? (char)chars[i] : '?';
    (*env)->ReleaseStringChars(env, s, chars);
    return out;
}

// The pending exception's text, cleared, as the launcher's report reads it; "" with none.
std::string TakeException(JNIEnv* env) {
    if (!(*env)->ExceptionCheck(env)) return "";
    // The reference is fetched before the exception is cleared, since afterwards the VM no longer
    // hands it out. ExceptionDescribe has to come before the clear too; it writes the event that
    // CheckErrors looks for.
    jthrowable t = (*env)->ExceptionOccurred(env);
    (*env)->ExceptionDescribe(env);
    (*env)->ExceptionClear(env);
    // These calls come after the clear because the double logs a violation for a call such as
    // FindClass made with an exception pending, as ChildStrict provokes.
    jclass throwable = (*env)->FindClass(env, "java/lang/Throwable");
    jmethodID toString = (*env)->GetMethodID(env, throwable, "toString", "()Ljava/lang/String;");
    return Ascii(env, (jstring)(*env)->CallObjectMethod(env, t, toString));
}

// The null loader stands for the bootstrap loader. On refusal the result is null and an exception
// is pending, which the caller has to take before its next JNI call.
jclass Define(JNIEnv* env, const char* name, const std::string& bytes) {
    return (*env)->DefineClass(env, name, nullptr, (const jbyte*)bytes.data(), (jsize)bytes.size());
}

// Turns the text it receives into the exit code: 77 if it is exactly the exception scripted for
// the "uncaught" scenario, 78 for anything else. Output is flushed first because ExitProcess skips
// the C runtime's normal exit.
void JNICALL UncaughtNative(JNIEnv* env, jclass, jstring message, jstring) {
    std::string text = Ascii(env, message);
    printf("uncaught native: %s\n", text.c_str());
    fflush(stdout);
    ExitProcess(text == "java.lang.IllegalArgumentException: worker" ? 77 : 78);
}

// The launcher's bootstrap steps on synthetic classes: FileLogStream, UncaughtHandler with its
// native, PackLoader; gives the main class (a global reference) and its loader.
jclass LoadApplication(JNIEnv* env, unsigned major, jobject* loaderOut) {
    // Flags 0x9 mean public static, matching the static lookup and call that follow.
    jclass log = Define(env, "FileLogStream",
                        ClassFile("FileLogStream", "java/lang/Object",
                                  {{0x9, "initialize", "(Ljava/lang/String;Ljava/lang/String;)V"}}, 46));
    CHECK(log != nullptr);
    jmethodID init = (*env)->GetStaticMethodID(env, log, "initialize", "(Ljava/lang/String;Ljava/lang/String;)V");
    CHECK(init != nullptr);
    (*env)->CallStaticVoidMethod(env, log, init, JString(env, L"C:\\App\\App.exe"), JString(env, L"C:\\Users\\App"));
    CHECK(TakeException(env) == "");

    // 0x109 is public static plus the native bit. RegisterNatives depends on that bit: ChildErrors
    // shows it failing for a method declared without it.
    jclass handler = Define(
        env, "UncaughtHandler",
        ClassFile("UncaughtHandler", "java/lang/Object",
                  {{0x9, "initialize", "()V"}, {0x109, "UncaughtException", "(Ljava/lang/String;Ljava/lang/String;)V"}},
                  46));
    CHECK(handler != nullptr);
    (*env)->CallStaticVoidMethod(env, handler, (*env)->GetStaticMethodID(env, handler, "initialize", "()V"));
    // The casts are needed because the fields of JNINativeMethod are not const.
    JNINativeMethod native = {(char*)"UncaughtException", (char*)"(Ljava/lang/String;Ljava/lang/String;)V",
                              (void*)UncaughtNative};
    CHECK((*env)->RegisterNatives(env, handler, &native, 1) == 0);

    // Both methods are instance methods (0x1), so a loader object is constructed first and
    // initialize is called on it.
    jclass pack =
        Define(env, "PackLoader",
               ClassFile("PackLoader", "java/lang/ClassLoader",
                         {{0x1, "<init>", "()V"}, {0x1, "initialize", "([B[B[B[B)Ljava/lang/Class;"}}, major));
    CHECK(pack != nullptr);
    jmethodID ctor = (*env)->GetMethodID(env, pack, "<init>", "()V");
    jobject loader = (*env)->NewObject(env, pack, ctor);
    CHECK(loader != nullptr);
    // Five known bytes, so that CheckRun can expect length 5 and a fixed checksum for "classes" in
    // the log.
    jbyteArray classes = (*env)->NewByteArray(env, 5);
    (*env)->SetByteArrayRegion(env, classes, 0, 5, (const jbyte*)"hello");
    jmethodID initialize = (*env)->GetMethodID(env, pack, "initialize", "([B[B[B[B)Ljava/lang/Class;");
    CHECK(initialize != nullptr);
    // The three other arrays are passed as null, which the log shows as "resources":null. The
    // class returned is the one whose main the scenarios call.
    jclass mainClass = (jclass)(*env)->CallObjectMethod(env, loader, initialize, classes, nullptr, nullptr, nullptr);
    CHECK(mainClass != nullptr);
    CHECK(TakeException(env) == "");
    *loaderOut = (*env)->NewGlobalRef(env, loader);
    // Global references, because ChildAttach hands both to another thread, where local references
    // of this one may not be used.
    return (jclass)(*env)->NewGlobalRef(env, mainClass);
}

// A null entry is skipped, and its element stays null as NewObjectArray set it. This lets ChildRun
// check that a null argument gets through to main.
jobjectArray Arguments(JNIEnv* env, const std::vector<const wchar_t*>& args) {
    jclass string = (*env)->FindClass(env, "java/lang/String");
    jobjectArray array = (*env)->NewObjectArray(env, (jsize)args.size(), string, nullptr);
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i]) (*env)->SetObjectArrayElement(env, array, (jsize)i, JString(env, args[i]));
    return array;
}

// Uses the global vm, so the environment is not needed. DestroyJavaVM waits for non-daemon threads
// that still run, which is what CheckAttach verifies from the event order.
void End(JNIEnv*) {
    CHECK((*vm)->DetachCurrentThread(vm) == 0);
    CHECK((*vm)->DestroyJavaVM(vm) == 0);
}

// --- scenarios, child side ---

void ChildRun() {
    // The splash calls come before Create on purpose: CheckRun compares the sequence numbers of
    // the two events.
    HMODULE splash = LoadLibraryA((selfDir + "\\..\\splash_double\\splashscreen.dll").c_str());
    CHECK(splash != nullptr);
    if (splash) {
        auto init = (void(__cdecl*)(void))GetProcAddress(splash, "SplashInit");
        auto load = (int(__cdecl*)(void*, int))GetProcAddress(splash, "SplashLoadMemory");
        CHECK(init && load);
        if (init && load) {
            init();
            // Six bytes are just the GIF signature without an image. The size shows up in the log,
            // where CheckRun expects 6.
            CHECK(load((void*)"GIF89a", 6) == 1);
        }
    }
    JNIEnv* env = nullptr;
    CHECK(Create(&env, {"-Djava.class.path=C:\\App\\App.exe", "vfprintf", "exit", "-Xmx256m"}) == 0);
    JNIEnv* again = nullptr;
    // On a thread that is already attached, GetEnv must give back the same environment that Create
    // returned.
    CHECK((*vm)->GetEnv(vm, (void**)&again, JNI_VERSION_1_2) == 0 && again == env);
    jclass system = (*env)->FindClass(env, "java/lang/System");
    jmethodID getProperty =
        (*env)->GetStaticMethodID(env, system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    CHECK(getProperty != nullptr);
    jstring version =
        (jstring)(*env)->CallStaticObjectMethod(env, system, getProperty, JString(env, L"java.runtime.version"));
    // Neither script used with this function sets java.runtime.version, so this is the version the
    // double reports by default.
    CHECK(Ascii(env, version) == "1.8.0_45-b15");

    jobject loader = nullptr;
    jclass mainClass = LoadApplication(env, 49, &loader);
    jclass classClass = (*env)->GetObjectClass(env, mainClass);
    jmethodID getLoader = (*env)->GetMethodID(env, classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    // Two references to one object may have different values, here a local and a global one, so
    // they are compared with IsSameObject and not with ==.
    CHECK((*env)->IsSameObject(env, (*env)->CallObjectMethod(env, mainClass, getLoader), loader));
    jmethodID main = (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V");
    CHECK(main != nullptr);
    (*env)->CallStaticVoidMethod(env, mainClass, main, Arguments(env, {L"a", nullptr, L"\u00fc \u65e5"}));
    CHECK(!(*env)->ExceptionCheck(env));
    End(env);
}

// Uses the built class files from bootstrapDir instead of synthetic ones, so it proves that the
// double can parse them and finds the methods the launcher calls.
void ChildBootstrap() {
    JNIEnv* env = nullptr;
    CHECK(Create(&env, {}) == 0);
    // A null method means the class only has to be accepted, with no lookup afterwards.
    struct Expect {
        const char* name;
        const char* method;
        const char* descriptor;
        bool isStatic;
    };
    static const Expect expected[] = {
        {"URLConnection", nullptr, nullptr, false},
        {"URLStreamHandler", nullptr, nullptr, false},
        {"FileLogStream", "initialize", "(Ljava/lang/String;Ljava/lang/String;)V", true},
        {"UncaughtHandler", "initialize", "()V", true},
        {"PackLoader", "initialize", "([B[B[B[B)Ljava/lang/Class;", false},
    };
    for (const Expect& e : expected) {
        // A missing file gives empty bytes, so it shows up below as "0 bytes, refused" and as a
        // failed check.
        std::string bytes = ReadFileBytes(bootstrapDir + "\\" + e.name + ".class");
        jclass c = Define(env, e.name, bytes);
        printf("bootstrap %s: %u bytes, %s\n", e.name, (unsigned)bytes.size(), c ? "defined" : "refused");
        CHECK(c != nullptr);
        // Also clears the exception of a refused class, so that the next round starts with none
        // pending.
        CHECK(TakeException(env) == "");
        if (!c || !e.method) continue;
        jmethodID m = e.isStatic ? (*env)->GetStaticMethodID(env, c, e.method, e.descriptor)
                                 : (*env)->GetMethodID(env, c, e.method, e.descriptor);
        CHECK(m != nullptr);
        CHECK(TakeException(env) == "");
        if (!strcmp(e.name, "UncaughtHandler")) {
            JNINativeMethod native = {(char*)"UncaughtException", (char*)"(Ljava/lang/String;Ljava/lang/String;)V",
                                      (void*)UncaughtNative};
            CHECK((*env)->RegisterNatives(env, c, &native, 1) == 0);
        }
    }
    // Views of the launcher's resources: a direct buffer over memory the caller keeps, and the
    // heap buffer of ByteBuffer.wrap, which has no address.
    static const char view[] = "view";
    // The length 4 leaves out the terminating zero. The array is static, so the memory remains
    // valid for as long as the buffer may refer to it.
    jobject direct = (*env)->NewDirectByteBuffer(env, (void*)view, 4);
    CHECK(direct != nullptr);
    CHECK((*env)->GetDirectBufferAddress(env, direct) == (void*)view);
    CHECK((*env)->GetDirectBufferCapacity(env, direct) == 4);
    jclass byteBuffer = (*env)->FindClass(env, "java/nio/ByteBuffer");
    jmethodID wrap =
        byteBuffer ? (*env)->GetStaticMethodID(env, byteBuffer, "wrap", "([B)Ljava/nio/ByteBuffer;") : nullptr;
    CHECK(wrap != nullptr);
    jobject heap = wrap ? (*env)->CallStaticObjectMethod(env, byteBuffer, wrap, (*env)->NewByteArray(env, 3)) : nullptr;
    CHECK(heap != nullptr);
    CHECK((*env)->GetDirectBufferAddress(env, heap) == nullptr);
    // JNI gives -1 as the capacity of a buffer that is not direct.
    CHECK((*env)->GetDirectBufferCapacity(env, heap) == -1);
    CHECK(TakeException(env) == "");
    End(env);
}

// Each refusal is followed by TakeException, both to compare the text and to clear it. An
// exception left pending would make a later call a violation, and CheckErrors accepts none.
void ChildErrors() {
    JNIEnv* env = nullptr;
    CHECK(Create(&env, {}) == 0);
    // What a 1.4 runtime says to each kind of bad class.
    CHECK(Define(env, "Foo", ClassFile("Bar", "java/lang/Object", {}, 48)) == nullptr);
    CHECK(TakeException(env) == "java.lang.NoClassDefFoundError: Foo (wrong name: Bar)");
    // The valid class from which the broken variants below are made; "run" is an instance method,
    // "go" a static one.
    std::string good = ClassFile("Good", "java/lang/Object", {{0x1, "run", "()V"}, {0x9, "go", "()V"}}, 48);
    std::string badMagic = good;
    // Changes the last byte of the magic number from BE to 00 and leaves the rest valid.
    badMagic[3] = 0;
    CHECK(Define(env, "Good", badMagic) == nullptr);
    CHECK(TakeException(env).find("java.lang.ClassFormatError: Incompatible magic value") == 0);
    // Drops the class's attribute count and half of the last method's, so the data ends in the
    // middle of a field.
    CHECK(Define(env, "Good", good.substr(0, good.size() - 3)) == nullptr);
    CHECK(TakeException(env) == "java.lang.ClassFormatError: Truncated class file");
    CHECK(Define(env, "Good", good + "x") == nullptr);
    CHECK(TakeException(env).find("java.lang.ClassFormatError: Extra bytes") == 0);
    // 49 is one above the newest class version a 1.4 runtime reads, which is 48.
    CHECK(Define(env, "New", ClassFile("New", "java/lang/Object", {}, 49)) == nullptr);
    CHECK(TakeException(env).find("java.lang.UnsupportedClassVersionError: New has been compiled") == 0);
    // The failed attempts above must not have used up the name, so this definition succeeds. The
    // same bytes a second time give a LinkageError.
    jclass c = Define(env, "Good", good);
    CHECK(c != nullptr);
    CHECK(Define(env, "Good", good) == nullptr);
    CHECK(TakeException(env).find("java.lang.LinkageError") == 0);
    // Lookups find only what the class file declares, static or not as declared.
    CHECK((*env)->GetMethodID(env, c, "run", "()V") != nullptr);
    CHECK((*env)->GetMethodID(env, c, "run", "(I)V") == nullptr);
    CHECK(TakeException(env) == "java.lang.NoSuchMethodError: run");
    CHECK((*env)->GetStaticMethodID(env, c, "run", "()V") == nullptr);
    CHECK(TakeException(env) == "java.lang.NoSuchMethodError: run");
    CHECK((*env)->GetMethodID(env, c, "go", "()V") == nullptr);
    CHECK(TakeException(env) == "java.lang.NoSuchMethodError: go");
    // "run" is declared without the native flag, so registering a function for it has to fail with
    // a negative result.
    JNINativeMethod native = {(char*)"run", (char*)"()V", (void*)UncaughtNative};
    CHECK((*env)->RegisterNatives(env, c, &native, 1) < 0);
    CHECK(TakeException(env).find("java.lang.NoSuchMethodError") == 0);
    jclass system = (*env)->FindClass(env, "java/lang/System");
    // The method exists in the other scenarios; here the script's method.missing line takes it
    // away.
    CHECK((*env)->GetStaticMethodID(env, system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;") == nullptr);
    CHECK(TakeException(env) == "java.lang.NoSuchMethodError: getProperty");
    // main throwing, as scripted.
    jobject loader = nullptr;
    jclass mainClass = LoadApplication(env, 48, &loader);
    jmethodID main = (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V");
    (*env)->CallStaticVoidMethod(env, mainClass, main, Arguments(env, {}));
    CHECK((*env)->ExceptionCheck(env) == JNI_TRUE);
    CHECK(TakeException(env) == "java.lang.IllegalStateException: boom");
    CHECK(!(*env)->ExceptionCheck(env));
    End(env);
}

// Runs on a thread that was never attached, with the environment of the main thread. An
// environment belongs to one thread, so CheckStrict expects a violation for GetVersion.
DWORD WINAPI UseForeignEnv(void* env) {
    (*(JNIEnv*)env)->GetVersion((JNIEnv*)env);  // through the main thread's environment
    return 0;
}

jobject mainLocal;
// Attaches first and uses its own environment, so that the foreign reference is the only thing
// wrong and exactly one violation is logged.
DWORD WINAPI UseForeignLocal(void*) {
    JNIEnv* own = nullptr;
    CHECK((*vm)->AttachCurrentThread(vm, (void**)&own, nullptr) == 0);
    (*own)->GetObjectClass(own, mainLocal);  // a local reference of the main thread
    (*vm)->DetachCurrentThread(vm);
    return 0;
}

// Misuses JNI in eight ways, each meant to log one violation and let the child go on to exit code
// 0. CheckStrict counts them exactly, so a misuse added or removed here needs the count and the
// expected texts changed there.
void ChildStrict() {
    JNIEnv* env = nullptr;
    CHECK(Create(&env, {}) == 0);
    // The exception is left pending on purpose, for the next call to run into.
    CHECK((*env)->FindClass(env, "NoSuchClass") == nullptr);
    (*env)->FindClass(env, "java/lang/String");  // with the NoClassDefFoundError pending
    (*env)->ExceptionClear(env);
    // Each thread is waited for before the next step, so the misuses happen one at a time and
    // mainLocal is still alive while the second thread uses it.
    HANDLE t = CreateThread(nullptr, 0, UseForeignEnv, env, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    mainLocal = JString(env, L"local");
    t = CreateThread(nullptr, 0, UseForeignLocal, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    jclass string = (*env)->FindClass(env, "java/lang/String");
    (*env)->GetFieldID(env, string, "value", "[C");  // a slot the double leaves unimplemented
    (*env)->DeleteLocalRef(env, mainLocal);
    (*env)->DeleteLocalRef(env, mainLocal);
    CHECK((*env)->PushLocalFrame(env, 4) == 0);
    jstring framed = JString(env, L"framed");
    // Popping the frame frees "framed" and gives a new reference to the same string in the outer
    // frame. So "kept" is usable, while the old reference is stale and serves as the next misuse.
    jstring kept = (jstring)(*env)->PopLocalFrame(env, framed);
    CHECK(Ascii(env, kept) == "framed");
    (*env)->GetStringLength(env, framed);  // freed with its frame
    jclass c = Define(
        env, "Plain",
        ClassFile("Plain", "java/lang/Object", {{0x9, "go", "(I)V"}, {0x9, "take", "([B[Ljava/lang/String;)V"}}, 49));
    jmethodID go = (*env)->GetStaticMethodID(env, c, "go", "(I)V");
    (*env)->CallStaticObjectMethod(env, c, go, 3);  // a void method through the Object form
    // Only the first argument has the wrong type, a string where a byte array is declared. The
    // second is correct, and CheckStrict makes sure that it is not reported.
    jmethodID take = (*env)->GetStaticMethodID(env, c, "take", "([B[Ljava/lang/String;)V");
    (*env)->CallStaticVoidMethod(env, c, take, JString(env, L"not bytes"), Arguments(env, {L"fine"}));
    // The function table consists of pointers, so a member's offset divided by the pointer size is
    // its slot number. CheckStrict computes the same number for its expected text.
    printf("GetFieldID slot %d\n", (int)(offsetof(JNINativeInterface_, GetFieldID) / sizeof(void*)));
}

// Filled in by ChildAttach before it starts the thread that runs Deliver. The two objects are
// global references, and a method ID is not bound to a thread, so all three can be used there.
jclass sharedMain;
jobject sharedLoader;
jmethodID sharedMethod;

// Calls main a second time from a newly attached thread. It sets the context class loader itself
// first, and CheckAttach looks for that loader on the line of the second call.
DWORD WINAPI Deliver(void*) {
    JNIEnv* own = nullptr;
    CHECK((*vm)->AttachCurrentThread(vm, (void**)&own, nullptr) == 0);
    // Without an environment there is nothing to call through; the failed check above has already
    // been counted.
    if (!own) return 0;
    jclass threadClass = (*own)->FindClass(own, "java/lang/Thread");
    jobject thread = (*own)->CallStaticObjectMethod(
        own, threadClass, (*own)->GetStaticMethodID(own, threadClass, "currentThread", "()Ljava/lang/Thread;"));
    (*own)->CallVoidMethod(own, thread,
                           (*own)->GetMethodID(own, threadClass, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V"),
                           sharedLoader);
    (*own)->CallStaticVoidMethod(own, sharedMain, sharedMethod, Arguments(own, {L"two", L""}));
    // The script makes the second call throw. The exception is taken here, on the thread where it
    // is pending, before the thread detaches.
    CHECK(TakeException(own) == "java.lang.RuntimeException: second");
    CHECK((*vm)->DetachCurrentThread(vm) == 0);
    return 0;
}

void ChildAttach() {
    JNIEnv* env = nullptr;
    CHECK(Create(&env, {}) == 0);
    // The scripted first call starts a thread that goes on after main has returned. End therefore
    // finds one live thread and has to wait for it.
    sharedMain = LoadApplication(env, 49, &sharedLoader);
    sharedMethod = (*env)->GetStaticMethodID(env, sharedMain, "main", "([Ljava/lang/String;)V");
    (*env)->CallStaticVoidMethod(env, sharedMain, sharedMethod, Arguments(env, {L"one"}));
    CHECK(!(*env)->ExceptionCheck(env));
    // Deliver is waited for before End, so its thread has detached and does not count among the
    // live threads that DestroyJavaVM reports.
    HANDLE t = CreateThread(nullptr, 0, Deliver, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    End(env);
}

void ChildModern() {
    JNIEnv* env = nullptr;
    // The scripted 21 runtime refuses a non-empty java.ext.dirs. The result, -6, is also what
    // CheckModern looks for in the log.
    CHECK(Create(&env, {"vfprintf", "-Djava.ext.dirs=C:\\jre\\lib\\ext"}) == JNI_EINVAL);
    CHECK(env == nullptr);
    // Compared before the second Create, because printed is not cleared in between and would also
    // hold whatever that call prints.
    CHECK(printed == "-Djava.ext.dirs=C:\\jre\\lib\\ext is not supported.  Use -classpath instead.\n");
    // An empty java.ext.dirs is accepted, and the Security Manager option only brings a warning,
    // which CheckModern expects in the log.
    CHECK(Create(&env, {"vfprintf", "-Djava.ext.dirs=", "-Djava.security.manager"}) == 0);
    jclass c = Define(env, "Modern", ClassFile("Modern", "java/lang/Object", {}, 61));
    CHECK(c != nullptr);
    CHECK(Define(env, "Newer", ClassFile("Newer", "java/lang/Object", {}, 66)) == nullptr);  // 21 reads up to 65
    CHECK(TakeException(env).find("java.lang.UnsupportedClassVersionError") == 0);
    End(env);
}

// Create is expected to end the process with status 1. If it returns, the counted failure would
// also give exit code 1, so it is the vm-exit event checked by CheckSecurity25 that tells the two
// cases apart.
void ChildSecurity25() {
    JNIEnv* env = nullptr;
    Create(&env, {"vfprintf", "exit", "-Djava.security.manager"});
    printf("JNI_CreateJavaVM returned\n");
    ++failures;
}

// The same steps serve three scripts. With "exit" the process ends inside the call of main, with
// "uncaught" it ends in UncaughtNative on another thread, and with "block" main returns once the
// parent has released it.
void ChildMain() {  // main as scripted: exit, thread-dies, block
    JNIEnv* env = nullptr;
    CHECK(Create(&env, {"exit"}) == 0);
    jobject loader = nullptr;
    jclass mainClass = LoadApplication(env, 49, &loader);
    jmethodID main = (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V");
    (*env)->CallStaticVoidMethod(env, mainClass, main, Arguments(env, {}));
    CHECK(!(*env)->ExceptionCheck(env));
    End(env);
}

struct Child {
    const char* name;
    void (*run)();
};
// The names must match those in scenarios[]. A name not found here runs nothing, and the child
// then exits with 0.
const Child children[] = {
    {"run", ChildRun},       {"run-unsummed", ChildRun}, {"bootstrap", ChildBootstrap}, {"errors", ChildErrors},
    {"strict", ChildStrict}, {"attach", ChildAttach},    {"modern", ChildModern},       {"security25", ChildSecurity25},
    {"exit", ChildMain},     {"uncaught", ChildMain},    {"block", ChildMain},
};

// --- scenarios, parent side ---

struct Outcome {
    // Starts as 999 in RunChild, which stays if the child could not be started.
    DWORD exitCode;
    std::string log;
};

bool Has(const Outcome& o, const char* text) { return o.log.find(text) != std::string::npos; }

// Moves on by one character after each match, so overlapping matches would count as well.
size_t Count(const Outcome& o, const char* text) {
    size_t n = 0;
    for (size_t at = o.log.find(text); at != std::string::npos; at = o.log.find(text, at + 1)) ++n;
    return n;
}

// The number after "key": in the first line holding the marker.
long long NumberIn(const Outcome& o, const char* marker, const char* key) {
    size_t at = o.log.find(marker);
    if (at == std::string::npos) return -1;
    size_t line = o.log.rfind('\n', at);
    size_t end = o.log.find('\n', at);
    // The cut may begin with the newline before the line, which does not disturb the search.
    // Without a newline at the end, substr stops at the end of the log.
    std::string text = o.log.substr(line == std::string::npos ? 0 : line, end - line);
    size_t k = text.find(std::string("\"") + key + "\":");
    // Skips the key, its two quotes and the colon: for seq that is 3 + 3 = 6 characters. atoll
    // then stops at the first character that is not a digit.
    return k == std::string::npos ? -1 : atoll(text.c_str() + k + strlen(key) + 3);
}

// The whole line of the first event holding the marker, or "".
std::string LineWith(const Outcome& o, const char* marker) {
    size_t at = o.log.find(marker);
    if (at == std::string::npos) return "";
    size_t start = o.log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return o.log.substr(start, o.log.find('\n', at) - start);
}

// Expects the script with checksums=1 and the exact arguments ChildRun passes, so a change there
// has to be repeated here.
void CheckRun(const Outcome& o) {
    CHECK(o.exitCode == 0);
    CHECK(!Has(o, "\"violation\""));
    CHECK(Has(o, "\"event\":\"load\",\"dll\":\"jvm\""));
    CHECK(Has(o, "\"event\":\"load\",\"dll\":\"splashscreen\""));
    // The log escapes backslashes as JSON does, so one backslash in a path is two in the log and
    // four in this literal.
    CHECK(Has(o, "\"options\":[\"-Djava.class.path=C:\\\\App\\\\App.exe\",\"vfprintf\",\"exit\",\"-Xmx256m\"]"));
    CHECK(Has(o, "\"vfprintf\":true,\"exit\":true,\"abort\":false,\"result\":0"));
    CHECK(Has(o, "\"event\":\"SplashLoadMemory\",\"size\":6,\"data\":true"));
    CHECK(NumberIn(o, "\"SplashLoadMemory\"", "seq") < NumberIn(o, "\"event\":\"JNI_CreateJavaVM\"", "seq"));
    CHECK(Has(o, "\"event\":\"DefineClass\",\"name\":\"PackLoader\""));
    CHECK(Has(o, "\"version\":\"49.0\""));
    CHECK(Has(o,
              "\"event\":\"FileLogStream.initialize\",\"path\":\"C:\\\\App\\\\App.exe\",\"userFolder\":\"C:"
              "\\\\Users\\\\App\""));
    // The checksum belongs to the five bytes "hello" that LoadApplication passes as the first
    // array.
    CHECK(Has(o, "\"classes\":{\"length\":5,\"crc32\":\"3610a686\"},\"resources\":null"));
    CHECK(Has(o, "\"event\":\"RegisterNatives\",\"class\":\"UncaughtHandler\""));
    CHECK(Has(o, "\"args\":[\"a\",null,\"\\u00fc \\u65e5\"]"));
    CHECK(Has(o, "\"contextLoaderIsDefiningLoader\":true"));  // the loader made itself the context loader
    CHECK(Has(o, "\"event\":\"DestroyJavaVM\""));
}

// The same run without checksums=1: arrays and classes are logged with their lengths and no sum
// (the splash double, which keeps its own, aside).
void CheckRunUnsummed(const Outcome& o) {
    CHECK(o.exitCode == 0);
    // The brace directly after the 5 is what shows that no checksum field follows the length.
    CHECK(Has(o, "\"classes\":{\"length\":5},\"resources\":null"));
    CHECK(Has(o, "\"event\":\"DefineClass\",\"name\":\"PackLoader\""));
    size_t summed = 0;
    for (size_t begin = 0; begin < o.log.size();) {
        size_t end = o.log.find('\n', begin);
        // A last line without a newline ends at the end of the log; begin then moves past the size
        // and the loop stops.
        if (end == std::string::npos) end = o.log.size();
        std::string line = o.log.substr(begin, end - begin);
        if (line.find("\"crc32\"") != std::string::npos && line.find("\"SplashLoadMemory\"") == std::string::npos)
            ++summed;
        begin = end + 1;
    }
    CHECK(summed == 0);
}

// Exit code 0 also means that no CHECK failed in the child, because main returns the failure count
// there.
void CheckClean(const Outcome& o) {
    CHECK(o.exitCode == 0);
    CHECK(!Has(o, "\"violation\""));
}

void CheckErrors(const Outcome& o) {
    CheckClean(o);
    CHECK(Has(o, "\"event\":\"ExceptionDescribe\",\"exception\":\"java.lang.IllegalStateException: boom\""));
}

void CheckStrict(const Outcome& o) {
    CHECK(o.exitCode == 0);
    CHECK(Has(o,
              "\"call\":\"FindClass\",\"what\":\"called with an exception pending: java.lang.NoClassDefFoundError: "
              "NoSuchClass\""));
    CHECK(Has(o, "\"call\":\"GetVersion\",\"what\":\"JNIEnv of thread"));
    CHECK(Has(o, "\"call\":\"GetObjectClass\",\"what\":\"local reference of thread"));
    char slot[80];
    snprintf(slot, sizeof slot, "\"what\":\"unexpected call slot %d\"",
             (int)(offsetof(JNINativeInterface_, GetFieldID) / sizeof(void*)));
    CHECK(Has(o, slot));
    CHECK(Has(o, "\"call\":\"DeleteLocalRef\",\"what\":\"local reference deleted twice or stale\""));
    CHECK(Has(o, "\"call\":\"CallStaticObjectMethod\",\"what\":\"the method returns V"));
    // The quotes around the offending value are escaped in the log, hence the doubled escaping
    // here.
    CHECK(Has(o, "\"what\":\"argument 1 of take is not a [B: \\\"not bytes\\\"\""));
    CHECK(!Has(o, "argument 2 of take"));
    CHECK(Has(o, "\"call\":\"GetStringLength\",\"what\":\"deleted or stale local reference\""));
    CHECK(Count(o, "\"violation\"") == 8);  // no more than those provoked
}

void CheckAttach(const Outcome& o) {
    CheckClean(o);
    CHECK(Has(o, "\"event\":\"main\",\"call\":2,\"class\":\"app/Main\",\"args\":[\"two\",\"\"],\"mainThread\":false"));
    // Looks at the line of the second call alone, because the same field may also stand on the
    // line of the first one.
    CHECK(LineWith(o, "\"event\":\"main\",\"call\":2").find("\"contextLoaderIsDefiningLoader\":true") !=
          std::string::npos);
    // Deliver is the one thread that attaches itself; the thread that created the VM is not logged
    // this way.
    CHECK(Count(o, "\"event\":\"AttachCurrentThread\"") == 1);
    // DestroyJavaVM found the non-daemon thread alive and returned only after it ended: told by
    // the order of the events, not by a time, which a loaded machine would make unreliable.
    CHECK(NumberIn(o, "\"event\":\"DestroyJavaVM-begin\"", "liveThreads") == 1);
    CHECK(NumberIn(o, "\"event\":\"DestroyJavaVM-begin\"", "seq") < NumberIn(o, "\"event\":\"thread-end\"", "seq"));
    // The closing quote in the marker keeps "DestroyJavaVM-begin" from matching.
    CHECK(NumberIn(o, "\"event\":\"thread-end\"", "seq") < NumberIn(o, "\"event\":\"DestroyJavaVM\"", "seq"));
}

void CheckModern(const Outcome& o) {
    CheckClean(o);
    // JNI_EINVAL from the first, refused Create; the child carries on and still exits with 0.
    CHECK(Has(o, "\"result\":-6"));
    CHECK(Has(o, "WARNING: A command line option has enabled the Security Manager"));
}

void CheckSecurity25(const Outcome& o) {
    CHECK(o.exitCode == 1);
    CHECK(Has(o, "\"event\":\"vm-exit\",\"status\":1,\"exitHook\":true"));
    CHECK(Has(o, "Enabling a Security Manager is not supported."));
}

void CheckExit(const Outcome& o) {
    CHECK(o.exitCode == 42);
    CHECK(Has(o, "\"event\":\"System.exit\",\"status\":42,\"exitHook\":true"));
}

void CheckUncaught(const Outcome& o) {
    // The code UncaughtNative uses when it received exactly the scripted exception; 78 would mean
    // it got another text.
    CHECK(o.exitCode == 77);
    CHECK(Has(o, "\"event\":\"uncaught\",\"thread\":\"Thread-0\""));
}

void CheckBlock(const Outcome& o) {
    CheckClean(o);
    CHECK(Has(o, "\"event\":\"main-released\""));
}

struct Scenario {
    const char* name;
    // Written unchanged to the file that the double reads; an empty text leaves the double at its
    // defaults.
    const char* script;
    void (*check)(const Outcome&);
    bool release;  // the parent releases a blocked main
};
const Scenario scenarios[] = {
    {"run", "# plain run, with the checksums its checks read\nchecksums=1\n", CheckRun, false},
    {"run-unsummed", "# plain run\n", CheckRunUnsummed, false},
    {"bootstrap", "java.runtime.version=17.0.21.1+2-1-deb12u1-Debian\n", CheckClean, false},
    {"errors",
     "java.runtime.version=1.4.2_19-b04\nmain=throw java.lang.IllegalStateException: boom\n"
     "method.missing=java/lang/System.getProperty\n",
     CheckErrors, false},
    {"strict", "", CheckStrict, false},
    {"attach", "main.1=thread-runs 3000\nmain.2=throw java.lang.RuntimeException: second\n", CheckAttach, false},
    {"modern", "java.runtime.version=21+35\n", CheckModern, false},
    {"security25", "java.runtime.version=25.0.3+9-LTS\n", CheckSecurity25, false},
    {"exit", "main=exit 42\n", CheckExit, false},
    {"uncaught", "main=thread-dies java.lang.IllegalArgumentException: worker\n", CheckUncaught, false},
    {"block", "main=sleep 10; block\n", CheckBlock, true},
};

Outcome RunChild(const Scenario& s) {
    std::string script = workDir + "\\" + s.name + ".txt", log = workDir + "\\" + s.name + ".log";
    std::string release = workDir + "\\" + s.name + ".release";
    // A leftover release file could free the blocked main at once, and a leftover log could
    // satisfy the wait or the checks with old events.
    DeleteFileA(log.c_str());
    DeleteFileA(release.c_str());
    FILE* f = fopen(script.c_str(), "wb");
    fputs(s.script, f);
    // The double's own limit of 20 seconds is longer than the roughly 10 seconds the parent waits
    // below, so main is still blocked when the release comes.
    if (s.release) fprintf(f, "main.release_file=%s\nmain.block_timeout_ms=20000\n", release.c_str());
    fclose(f);
    // Set in the parent's own environment, which the child inherits because CreateProcessA gets no
    // environment block. Both are overwritten for each scenario.
    SetEnvironmentVariableA("QUORVEL_DOUBLE_SCRIPT", script.c_str());
    SetEnvironmentVariableA("QUORVEL_DOUBLE_LOG", log.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The quotes keep paths with spaces together and also preserve an empty bootstrapDir as an
    // argument of its own.
    std::string command =
        std::string("\"") + self + "\" --child " + s.name + " \"" + workDir + "\" \"" + bootstrapDir + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    Outcome o = {999, ""};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return o;
    if (s.release) {
        // Polls the log up to 500 times, 20 ms apart, for main to report that it is blocked. The
        // release must come after that, or the scenario would not show that main really waited.
        for (int i = 0; i < 500 && ReadFileBytes(log).find("\"main-blocked\"") == std::string::npos; ++i) Sleep(20);
        CHECK(ReadFileBytes(log).find("\"main-released\"") == std::string::npos);
        // The file is created empty: its existence is the signal, not its content.
        FILE* r = fopen(release.c_str(), "wb");
        if (r) fclose(r);
    }
    // The limit keeps a hanging child from stalling the whole run. This line does not raise the
    // failure count itself; the scenario's check does so through the exit code.
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        printf("FAIL %s: child did not end\n", s.name);
        TerminateProcess(pi.hProcess, 998);
    }
    GetExitCodeProcess(pi.hProcess, &o.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Read only after the child has ended, so that its last events are included.
    o.log = ReadFileBytes(log);
    return o;
}

// Accepts both kinds of slash: C:\t\a.exe gives C:\t, and a bare file name gives ".".
std::string Folder(const char* path) {
    std::string p = path;
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // Needed in both modes, since the child loads the DLLs relative to it.
    selfDir = Folder(self);
    if (argc >= 4 && !strcmp(argv[1], "--child")) {
        workDir = argv[3];
        bootstrapDir = argc > 4 ? argv[4] : "";
        for (const Child& c : children)
            if (!strcmp(c.name, argv[2])) c.run();
        // The failure count becomes the child's exit code, unless the scenario ended the process
        // earlier.
        return failures;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: jvm_double_selftest WORK_DIR [BOOTSTRAP_DIR]\n");
        return 2;
    }
    workDir = argv[1];
    bootstrapDir = argc > 2 ? argv[2] : "";
    // The result is ignored because the folder may already exist from an earlier run.
    CreateDirectoryA(workDir.c_str(), nullptr);
    // PackLoader.class serves as the sign that the bootstrap classes have been built. Without it
    // the scenario is skipped and not counted as a failure.
    bool realClasses = !bootstrapDir.empty() && ReadFileBytes(bootstrapDir + "\\PackLoader.class").size() > 0;
    for (const Scenario& s : scenarios) {
        if (!strcmp(s.name, "bootstrap") && !realClasses) {
            printf("skip bootstrap: no built bootstrap classes in \"%s\"\n", bootstrapDir.c_str());
            continue;
        }
        // The count before the scenario, so that new failures can be attributed to it; its log is
        // printed only if there are some.
        int before = failures;
        Outcome o = RunChild(s);
        s.check(o);
        printf("%s %s (exit code %lu)\n", failures == before ? "ok  " : "FAIL", s.name, (unsigned long)o.exitCode);
        if (failures != before) printf("--- log of %s ---\n%s---\n", s.name, o.log.c_str());
        fflush(stdout);
    }
    printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
