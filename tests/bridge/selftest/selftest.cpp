// The bridge's self-test on the Windows side: loads the bridge's jvm.dll as the launcher does and
// makes the launcher's kinds of JNI calls against the real VM behind it.
//
//   bridge_selftest MODE DLL CLASSPATH DEFINED_CLASS [BOOTSTRAP_DIR]
//
// MODE "all" runs every check and ends with 0; "exit" ends through System.exit(3); "native-exit"
// ends from a native called on a Java thread (ExitProcess 5); "badopt" expects creation to fail
// with -6 and the VM's words about the option to reach the vfprintf hook.
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "runtime/jni_interface.h"

// Drives a JVM through the JNI tables of a DLL loaded at run time and compares what comes back
// with values worked out here. main loads the library, creates the VM and then follows the mode: a
// refused option, an end of the process inside a call, or the full run of RunAll, then detaching
// and destroying. Check prints each result and counts failures in a shared counter that decides
// the final exit code. Natives registered with the VM call back into this process, also on Java
// threads, while attached Windows threads call in, so the callbacks count atomically.
static JavaVM* vm;
// Gathers everything PrintHook receives. It starts zeroed and its last byte is never written, so
// it stays a terminated string even when output is cut off.
static char printed[8192];
static LONG nativeCalls;
static LONG failures;

// A failed check only counts and lets the run go on, so a caller that depends on the result must
// test it again itself. Flushing each line keeps it from sitting in the stdio buffer when a native
// ends the process.
static void Check(int ok, const char* what) {
    if (!ok) {
        InterlockedIncrement(&failures);
        printf("FAIL %s\n", what);
    } else {
        printf("ok   %s\n", what);
    }
    fflush(stdout);
}

// Appends at the current end of the buffer, because the VM may deliver one message in several
// calls. Once 8191 characters are held, the room passed is 0 and nothing more is stored.
static jint JNICALL PrintHook(void* stream, const char* format, va_list args) {
    size_t used = strlen(printed);
    return _vsnprintf(printed + used, sizeof printed - used - 1, format, args);
}

// Leaves *size untouched when the file cannot be opened, so callers set it to 0 beforehand. A
// short read gives a non-null block with size 0, which means the pointer alone does not prove
// success.
static unsigned char* ReadFileBytes(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    // Asking for at least one byte keeps an empty file from looking like a failed allocation.
    unsigned char* data = (unsigned char*)malloc(*size > 0 ? *size : 1);
    if (data && fread(data, 1, *size, f) != (size_t)*size) *size = 0;
    fclose(f);
    return data;
}

// The result depends on both the text and the number: "four" with 21 gives 21 * 2 + 4 = 46. A null
// string pointer puts -1000 into the sum, and a wide value other than 0 or 2^33 gives -1, so a
// 64-bit argument that lost its upper half shows up in the caller's total.
static jint JNICALL Twice(JNIEnv* env, jclass, jstring text, jint value, jlong wide) {
    InterlockedIncrement(&nativeCalls);
    const char* chars = (*env)->GetStringUTFChars(env, text, 0);
    int length = chars ? (int)strlen(chars) : -1000;
    (*env)->ReleaseStringUTFChars(env, text, chars);
    if (wide != 0 && wide != (1LL << 33)) return -1;
    return value * 2 + length;
}

// ExitProcess does not return, so the Java caller never gets control back and status becomes the
// exit code of this process.
static void JNICALL EndProcess(JNIEnv*, jclass, jint status) { ExitProcess((UINT)status); }

// A global reference, since local references are valid only on the thread that got them. The
// method ID may be used on any thread. Both are set before the threads that read them are created.
static jclass globalProbe;
static jmethodID echoMethod;

// Reports through its thread exit code, 0 for success, and leaves the counting to RunAll. The
// thread must attach first, because the creating thread's environment cannot be used here.
static DWORD WINAPI AttachedThread(void* arg) {
    JNIEnv* env = 0;
    if ((*vm)->AttachCurrentThread(vm, (void**)&env, 0) != 0 || !env) return 1;
    int bad = 0;
    jclass found = (*env)->FindClass(env, "BridgeProbe");
    if (!found) bad++;
    char text[64];
    for (int i = 0; i < 200 && !bad; i++) {
        // The text is unique to thread and round, such as "t2-57", so a reply that went to the
        // wrong thread fails the comparison.
        sprintf(text, "t%d-%d", (int)(INT_PTR)arg, i);
        // Both strings of a round are deleted at its end. Otherwise local references would pile up
        // until the thread detaches, 400 of them over 200 rounds.
        jstring s = (*env)->NewStringUTF(env, text);
        jstring back = (jstring)(*env)->CallStaticObjectMethod(env, globalProbe, echoMethod, s);
        const char* chars = (*env)->GetStringUTFChars(env, back, 0);
        if (!chars || strcmp(chars, text) != 0) bad++;
        (*env)->ReleaseStringUTFChars(env, back, chars);
        (*env)->DeleteLocalRef(env, s);
        (*env)->DeleteLocalRef(env, back);
    }
    (*vm)->DetachCurrentThread(vm);
    return bad ? 1 : 0;
}

// A null string counts as different, so a call that threw and returned null fails the check around
// it. The text received is printed only on a mismatch.
static int StringIs(JNIEnv* env, jstring s, const char* expected) {
    const char* chars = s ? (*env)->GetStringUTFChars(env, s, 0) : 0;
    int same = chars && strcmp(chars, expected) == 0;
    if (chars && !same) printf("     got \"%s\"\n", chars);
    if (chars) (*env)->ReleaseStringUTFChars(env, s, chars);
    return same;
}

static jstring CallMixA(JNIEnv* env, jclass probe, jmethodID mix, jstring text) {
    jvalue a[7];
    memset(a, 0xCC, sizeof a);  // the bridge must read only each value's own field
    a[0].i = 7;
    a[1].j = 1LL << 40;
    a[2].d = 2.5;
    a[3].l = text;
    a[4].z = JNI_TRUE;
    a[5].c = 'Q';
    a[6].f = 1.5f;
    return (jstring)(*env)->CallStaticObjectMethodA(env, probe, mix, a);
}

// Returns 1 only when the probe class is missing, as nearly everything below needs it. Other
// failures show only in the failure count.
static int RunAll(JNIEnv* env, const char* definedPath, const char* bootstrapDir) {
    jclass string = (*env)->FindClass(env, "java/lang/String");
    Check(string != 0, "FindClass java/lang/String");
    jclass probe = (*env)->FindClass(env, "BridgeProbe");
    Check(probe != 0, "FindClass BridgeProbe from the class path");
    if (!probe) return 1;

    long size = 0;
    unsigned char* bytes = ReadFileBytes(definedPath, &size);
    // The null loader makes this a class of the bootstrap loader, and the name given must match
    // the one inside the class file.
    jclass defined = bytes ? (*env)->DefineClass(env, "BridgeDefined", 0, (const jbyte*)bytes, size) : 0;
    Check(defined != 0, "DefineClass from class-file bytes");
    if (defined) {
        jmethodID greet = (*env)->GetStaticMethodID(env, defined, "greet", "(Ljava/lang/String;)Ljava/lang/String;");
        jstring who = (*env)->NewStringUTF(env, "bridge");
        Check(
            greet && StringIs(env, (jstring)(*env)->CallStaticObjectMethod(env, defined, greet, who), "defined:bridge"),
            "static call on the defined class");
    }
    if (bootstrapDir) {
        char path[MAX_PATH];
        _snprintf(path, sizeof path, "%s\\UncaughtHandler.class", bootstrapDir);
        long bsize = 0;
        unsigned char* b = ReadFileBytes(path, &bsize);
        // A missing or empty file skips this check without counting a failure.
        if (b && bsize > 0) {
            jclass handler = (*env)->DefineClass(env, "UncaughtHandler", 0, (const jbyte*)b, bsize);
            jmethodID init = handler ? (*env)->GetStaticMethodID(env, handler, "initialize", "()V") : 0;
            if (init) (*env)->CallStaticVoidMethod(env, handler, init);
            // initialize returns nothing, so a pending exception is the only sign that it failed.
            Check(handler && init && !(*env)->ExceptionCheck(env),
                  "DefineClass and initialize of the built UncaughtHandler");
            (*env)->ExceptionClear(env);
        }
    }

    jmethodID mix = (*env)->GetStaticMethodID(env, probe, "mix", "(IJDLjava/lang/String;ZCF)Ljava/lang/String;");
    Check(mix != 0, "GetStaticMethodID mix");
    jstring text = (*env)->NewStringUTF(env, "text");
    const char* mixed = "7:1099511627776:2.5:text:true:Q:1.5";
    // Variadic passing widens the float to double and the char and boolean to int, so the
    // receiving side must go by the method's signature to narrow them again. 1LL << 40 is the
    // 1099511627776 in the expected text.
    Check(
        StringIs(env,
                 (jstring)(*env)->CallStaticObjectMethod(env, probe, mix, 7, 1LL << 40, 2.5, text, JNI_TRUE, 'Q', 1.5f),
                 mixed),
        "variadic call with every argument kind");
    Check(StringIs(env, CallMixA(env, probe, mix, text), mixed), "jvalue-array call with every argument kind");
    // The lookup has to run before the exception check, which && guarantees. The exception is then
    // cleared because most JNI calls are not allowed while one is pending.
    Check((*env)->GetMethodID(env, probe, "nothing", "()V") == 0 && (*env)->ExceptionCheck(env),
          "a missing method gives null and NoSuchMethodError");
    (*env)->ExceptionClear(env);

    // Strings both ways, beyond Latin-1.
    static const jchar wide[] = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x65E5, 0x672C, 0xD83D, 0xDE00};
    // The length counts UTF-16 units, not characters: the last two units are a surrogate pair for
    // one character, so 9 characters give 10.
    jstring w = (*env)->NewString(env, wide, 10);
    jmethodID echo = (*env)->GetStaticMethodID(env, probe, "echo", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring back = (jstring)(*env)->CallStaticObjectMethod(env, probe, echo, w);
    const jchar* chars = (*env)->GetStringChars(env, back, 0);
    Check((*env)->GetStringLength(env, back) == 10 && chars && memcmp(chars, wide, sizeof wide) == 0 && chars[10] == 0,
          "NewString and GetStringChars keep UTF-16, NUL after the end");
    (*env)->ReleaseStringChars(env, back, chars);

    // A String[] as the launcher builds the arguments.
    jobjectArray all = (*env)->NewObjectArray(env, 3, string, 0);
    (*env)->SetObjectArrayElement(env, all, 0, (*env)->NewStringUTF(env, "ab"));
    (*env)->SetObjectArrayElement(env, all, 2, (*env)->NewStringUTF(env, "cde"));
    jmethodID lengths = (*env)->GetStaticMethodID(env, probe, "lengths", "([Ljava/lang/String;)I");
    // "ab" and "cde" account for 5 of the expected 105, which leaves 100 for the null in slot 1,
    // never set after creation.
    Check((*env)->CallStaticIntMethod(env, probe, lengths, all) == 105, "NewObjectArray with a null element");

    // A byte[] as the launcher fills the archives.
    jbyte data[1000];
    int expected = 0;
    // Adds the value as stored, so the sum is one of signed bytes: for i = 19, 133 is stored and
    // added as -123.
    for (int i = 0; i < 1000; i++) expected += data[i] = (jbyte)(i * 7);
    jbyteArray array = (*env)->NewByteArray(env, 1000);
    (*env)->SetByteArrayRegion(env, array, 0, 1000, data);
    jmethodID sum = (*env)->GetStaticMethodID(env, probe, "sum", "([B)I");
    Check((*env)->CallStaticIntMethod(env, probe, sum, array) == expected, "SetByteArrayRegion");
    jbyte again[10];
    (*env)->GetByteArrayRegion(env, array, 990, 10, again);
    Check(memcmp(again, data + 990, 10) == 0, "GetByteArrayRegion");

    // A direct buffer as the launcher hands its resources over: the bytes travel once.
    jobject direct = (*env)->NewDirectByteBuffer(env, data, 1000);
    jmethodID sumBuffer = (*env)->GetStaticMethodID(env, probe, "sumBuffer", "(Ljava/nio/ByteBuffer;)I");
    // The buffer refers to data instead of owning it, so the array must outlive every use of the
    // buffer.
    Check(direct && (*env)->GetDirectBufferCapacity(env, direct) == 1000, "NewDirectByteBuffer and its capacity");
    Check((*env)->CallStaticIntMethod(env, probe, sumBuffer, direct) == expected, "a direct buffer's bytes");
    jobject empty = (*env)->NewDirectByteBuffer(env, data, 0);
    Check(empty && (*env)->CallStaticIntMethod(env, probe, sumBuffer, empty) == 0, "an empty direct buffer");

    // Objects, instance calls and fields.
    jmethodID init = (*env)->GetMethodID(env, probe, "<init>", "(I)V");
    jobject object = (*env)->NewObject(env, probe, init, 40);
    jmethodID add = (*env)->GetMethodID(env, probe, "add", "(I)I");
    Check(object && (*env)->CallIntMethod(env, object, add, 2) == 42, "NewObject and an instance call");
    jfieldID count = (*env)->GetFieldID(env, probe, "count", "I");
    (*env)->SetIntField(env, object, count, 99);
    Check((*env)->GetIntField(env, object, count) == 99, "instance field");
    jfieldID label = (*env)->GetStaticFieldID(env, probe, "label", "Ljava/lang/String;");
    Check(StringIs(env, (jstring)(*env)->GetStaticObjectField(env, probe, label), "probe"), "static field");

    // An exception as the launcher reports it.
    jmethodID fail = (*env)->GetStaticMethodID(env, probe, "fail", "()V");
    (*env)->CallStaticVoidMethod(env, probe, fail);
    Check((*env)->ExceptionCheck(env) == JNI_TRUE, "ExceptionCheck after a throwing call");
    // Must come before ExceptionClear, after which there would be no throwable to fetch. The
    // reference stays usable once the exception is cleared, and the lookups below need it cleared.
    jthrowable thrown = (*env)->ExceptionOccurred(env);
    (*env)->ExceptionDescribe(env);
    (*env)->ExceptionClear(env);
    jclass throwable = (*env)->FindClass(env, "java/lang/Throwable");
    jmethodID toString = (*env)->GetMethodID(env, throwable, "toString", "()Ljava/lang/String;");
    Check(StringIs(env, (jstring)(*env)->CallObjectMethod(env, thrown, toString),
                   "java.lang.IllegalStateException: probe failure"),
          "the exception's text");
    Check((*env)->ExceptionCheck(env) == JNI_FALSE, "ExceptionClear");

    // Natives registered from here, called on this thread and on Java threads.
    JNINativeMethod natives[] = {
        {(char*)"twice", (char*)"(Ljava/lang/String;IJ)I", (void*)Twice},
        {(char*)"endProcess", (char*)"(I)V", (void*)EndProcess},
    };
    // The function pointers are addresses in this process, and each signature must match both the
    // Java declaration and the C parameters.
    Check((*env)->RegisterNatives(env, probe, natives, 2) == 0, "RegisterNatives");
    jmethodID here = (*env)->GetStaticMethodID(env, probe, "twiceHere", "(Ljava/lang/String;)I");
    jstring four = (*env)->NewStringUTF(env, "four");
    Check((*env)->CallStaticIntMethod(env, probe, here, four) == 46, "a native called back on the calling thread");

    // Attached Windows threads calling in while Java threads call natives.
    globalProbe = (jclass)(*env)->NewGlobalRef(env, probe);
    echoMethod = echo;
    HANDLE threads[4];
    for (int i = 0; i < 4; i++) threads[i] = CreateThread(0, 0, AttachedThread, (void*)(INT_PTR)i, 0, 0);
    jmethodID onThreads = (*env)->GetStaticMethodID(env, probe, "twiceOnThreads", "(II)J");
    LONG before = nativeCalls;
    // Blocks this thread while the attached threads run. They call only echo, never twice, so they
    // do not disturb the count of 400. The expected total is 50 * (56 + 56) = 5600.
    jlong total = (*env)->CallStaticLongMethod(env, probe, onThreads, 8, 50);
    // Each of the 8 threads t: 50 calls of 2t + length("thread" + t) = 2t + 7.
    Check(total == 50 * (2 * 28 + 8 * 7) && nativeCalls - before == 400, "8 Java threads calling a native");
    // A thread still running after the minute has the exit code STILL_ACTIVE, which is not 0, so a
    // hang also fails the check below.
    WaitForMultipleObjects(4, threads, TRUE, 60000);
    int attachedOk = 1;
    for (int i = 0; i < 4; i++) {
        DWORD code = 1;
        GetExitCodeThread(threads[i], &code);
        attachedOk = attachedOk && code == 0;
    }
    Check(attachedOk, "4 attached Windows threads calling in at the same time");
    return 0;
}

// Failures that stop the run early have exit codes of their own, which tells them apart from the 1
// that stands for failed checks.
int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: bridge_selftest MODE DLL CLASSPATH DEFINED_CLASS [BOOTSTRAP_DIR]\n");
        return 64;
    }
    const char* mode = argv[1];
    HMODULE library = LoadLibraryA(argv[2]);
    Check(library != 0, "LoadLibrary of the bridge");
    if (!library) return 10;
    GetDefaultJavaVMInitArgsProc defaults =
        (GetDefaultJavaVMInitArgsProc)GetProcAddress(library, "JNI_GetDefaultJavaVMInitArgs");
    // Looked up by plain name, which a 32-bit stdcall export finds only if it carries no
    // underscore prefix or byte-count suffix.
    CreateJavaVMProc create = (CreateJavaVMProc)GetProcAddress(library, "JNI_CreateJavaVM");
    Check(defaults && create, "undecorated exports");
    if (!defaults || !create) return 11;

    char classPath[1024];
    _snprintf(classPath, sizeof classPath, "-Djava.class.path=%s", argv[3]);
    JavaVMOption options[8];
    int n = 0;
    options[n].optionString = classPath;
    options[n++].extraInfo = 0;
    options[n].optionString = (char*)"vfprintf";
    options[n++].extraInfo = (void*)PrintHook;
    options[n].optionString = (char*)"-Dignored.windows.path=C:\\Program Files\\Nowhere";
    options[n++].extraInfo = 0;
    if (strcmp(mode, "badopt") == 0) {
        options[n].optionString = (char*)"-Djava.ext.dirs=C:\\ext";
        options[n++].extraInfo = 0;
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_2;
    args.nOptions = n;
    args.options = options;
    // Covers only unrecognized options that begin with -X or an underscore, so it does not hide
    // the refusal that "badopt" expects.
    args.ignoreUnrecognized = JNI_TRUE;
    // Reads args.version, which therefore has to be set first.
    defaults(&args);
    JNIEnv* env = 0;
    DWORD started = GetTickCount();
    jint created = create(&vm, (void**)&env, &args);
    printf("     VM creation took %lu ms\n", (unsigned long)(GetTickCount() - started));
    if (strcmp(mode, "badopt") == 0) {
        Check(created == JNI_EINVAL, "an option the VM refuses gives -6");
        Check(strstr(printed, "java.ext.dirs") != 0, "the VM's words about it reached the vfprintf hook");
        printf("     printed: %s\n", printed);
        return failures ? 1 : 0;
    }
    Check(created == 0 && env && vm, "JNI_CreateJavaVM");
    if (created != 0) return 12;

    // Success in these modes is the process ending inside the call, with 3 or 5. Reaching the line
    // after it is the failure.
    if (strcmp(mode, "exit") == 0 || strcmp(mode, "native-exit") == 0) {
        jclass probe = (*env)->FindClass(env, "BridgeProbe");
        if (strcmp(mode, "exit") == 0) {
            jmethodID exitMethod = (*env)->GetStaticMethodID(env, probe, "exit", "(I)V");
            (*env)->CallStaticVoidMethod(env, probe, exitMethod, 3);
        } else {
            JNINativeMethod end = {(char*)"endProcess", (char*)"(I)V", (void*)EndProcess};
            (*env)->RegisterNatives(env, probe, &end, 1);
            jmethodID fromThread = (*env)->GetStaticMethodID(env, probe, "endFromThread", "(I)V");
            (*env)->CallStaticVoidMethod(env, probe, fromThread, 5);
        }
        printf("FAIL the call returned\n");
        return 13;
    }

    // The result can be dropped because Check has already counted a missing probe class.
    RunAll(env, argv[4], argc > 5 ? argv[5] : 0);
    JNIEnv* got = 0;
    Check((*vm)->GetEnv(vm, (void**)&got, JNI_VERSION_1_2) == 0 && got == env, "GetEnv on the creating thread");
    (*vm)->DetachCurrentThread(vm);
    Check((*vm)->GetEnv(vm, (void**)&got, JNI_VERSION_1_2) == JNI_EDETACHED, "GetEnv after detaching");
    // DestroyJavaVM attaches the calling thread itself when needed and waits for other non-daemon
    // threads, so the attached threads must have detached by now.
    Check((*vm)->DestroyJavaVM(vm) == 0, "DestroyJavaVM from the detached thread");
    printf("%s\n", failures ? "selftest FAILED" : "selftest passed");
    fflush(stdout);
    return failures ? 1 : 0;
}
