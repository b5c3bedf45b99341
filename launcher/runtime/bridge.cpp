// The bridge between the launcher's texts (ANSI, and UTF-16 for what is shown) and Java strings, the report of a
// pending Java exception, and the end of the VM's use. Every JNI call goes through the environment that the caller
// passes, which is its own thread's.
#include "runtime/runtime_internal.h"

// A new java.lang.String from an ANSI text (the process's code page), or null for null or when
// the heap or the VM refuses. An empty text gives an empty string.
jstring ToJavaString(JNIEnv* env, const char* text) {
    if (!env || !text) return nullptr;
    WideChar* wide = NewWideFromBytes(text, 0);
    if (!wide) return nullptr;
    jstring result = (*env)->NewString(env, (const jchar*)wide, (jsize)WideLength(wide));
    MemFree(wide);
    return result;
}

// A new ANSI text on the process heap (the caller frees it) from a Java string, up to its first
// U+0000; what the code page cannot express becomes its default character. Null for null or
// when the VM or the heap refuses. The buffer is sized by the conversion itself, so a code page
// of more than two bytes a character (UTF-8) gets the whole text too.
char* ToAnsiString(JNIEnv* env, jstring text) {
    if (!env || !text) return nullptr;
    const jchar* chars = (*env)->GetStringChars(env, text, nullptr);
    if (!chars) return nullptr;
    jsize total = (*env)->GetStringLength(env, text);
    int length = 0;
    while (length < total && chars[length]) ++length;
    int needed =
        length ? WideCharToMultiByte(CP_ACP, 0, (const wchar_t*)chars, length, nullptr, 0, nullptr, nullptr) : 0;
    int size = length * 2 > needed ? length * 2 : needed;
    char* result = (char*)MemAlloc((size_t)size + 1);
    if (result && length) WideCharToMultiByte(CP_ACP, 0, (const wchar_t*)chars, length, result, size, nullptr, nullptr);
    (*env)->ReleaseStringChars(env, text, chars);
    return result;
}

// A new UTF-16 text on the heap (the caller frees it) holding the Java string's characters as
// they are, up to its first U+0000, so that no code page stands between a Java text and the box
// that shows it. Null for null or when the VM or the heap refuses.
WideChar* ToWideString(JNIEnv* env, jstring text) {
    if (!env || !text) return nullptr;
    jsize total = (*env)->GetStringLength(env, text);
    const jchar* chars = (*env)->GetStringChars(env, text, nullptr);
    if (!chars) return nullptr;
    size_t length = 0;
    while ((jsize)length < total && chars[length]) ++length;
    WideChar* result = (WideChar*)MemAlloc((length + 1) * sizeof(WideChar));
    if (result)
        for (size_t i = 0; i < length; ++i) result[i] = (WideChar)chars[i];
    (*env)->ReleaseStringChars(env, text, chars);
    return result;
}

// The text of Throwable.toString() of the exception, on the heap, or null. Leaves no exception
// pending.
static WideChar* ExceptionText(JNIEnv* env, jthrowable exception) {
    WideChar* text = nullptr;
    jclass throwable = (*env)->FindClass(env, "java/lang/Throwable");
    jmethodID toString = throwable ? (*env)->GetMethodID(env, throwable, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
        jstring described = (jstring)(*env)->CallObjectMethod(env, exception, toString);
        if ((*env)->ExceptionCheck(env))
            (*env)->ExceptionClear(env);
        else
            text = ToWideString(env, described);
    } else if ((*env)->ExceptionCheck(env)) {
        (*env)->ExceptionClear(env);
    }
    return text;
}

// The most causes a report names: enough for a wrapped failure, bounded for a cycle.
enum { MAX_REPORTED_CAUSES = 8 };

// A new text on the heap of the text followed by the two pieces (null pieces add nothing); the
// text is freed. On a heap that refuses, the text is kept as it was.
static WideChar* JoinedText(WideChar* text, const WideChar* first, const WideChar* second) {
    size_t capacity = WideLength(text) + WideLength(first) + WideLength(second) + 1;
    WideChar* joined = (WideChar*)MemAlloc(capacity * sizeof(WideChar));
    if (!joined) return text;
    CopyWide(joined, capacity, text);
    AppendWide(joined, capacity, first);
    AppendWide(joined, capacity, second);
    MemFree(text);
    return joined;
}

// Adds a "\r\nCaused by: " line with the toString() text of each cause of the exception to the
// report (a text on the heap, which it may replace), as its stack trace names them: the VM
// reports damage that the class loader met as the cause of a NoClassDefFoundError. Stops at a
// cause it cannot read (a runtime without getCause). Leaves no exception pending.
static WideChar* AppendCauses(JNIEnv* env, jthrowable exception, WideChar* report) {
    jclass throwable = (*env)->FindClass(env, "java/lang/Throwable");
    jmethodID getCause =
        throwable ? (*env)->GetMethodID(env, throwable, "getCause", "()Ljava/lang/Throwable;") : nullptr;
    if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
    jthrowable seen = exception;
    for (int i = 0; getCause && i < MAX_REPORTED_CAUSES; ++i) {
        jthrowable cause = (jthrowable)(*env)->CallObjectMethod(env, seen, getCause);
        if ((*env)->ExceptionCheck(env)) {
            (*env)->ExceptionClear(env);
            break;
        }
        if (!cause) break;
        int same = (*env)->IsSameObject(env, cause, seen);
        if (seen != exception) (*env)->DeleteLocalRef(env, seen);
        seen = cause;
        if (same) break;
        WideChar* text = ExceptionText(env, cause);
        report = JoinedText(report, u"\r\nCaused by: ", text);
        MemFree(text);
    }
    if (seen != exception) (*env)->DeleteLocalRef(env, seen);
    if (throwable) (*env)->DeleteLocalRef(env, throwable);
    return report;
}

// Shows the pending Java exception in one warning box: the lead text, "\r\n" and the exception's
// toString() text followed by a line for each of its causes (printed with its stack trace to the
// VM's standard error stream first, which is the log file where there is one), or the
// exception's lines alone without a lead text, or the lead text alone when nothing is pending.
// The whole text goes to the box, which shows what fits the screen.
void ReportJavaException(JNIEnv* env, const WideChar* leadText) {
    if (!env || (*env)->ExceptionCheck(env) != JNI_TRUE) {
        ShowWarning(leadText ? leadText : u"");
        return;
    }
    jthrowable exception = (*env)->ExceptionOccurred(env);
    (*env)->ExceptionDescribe(env);
    (*env)->ExceptionClear(env);
    WideChar* text = exception ? ExceptionText(env, exception) : nullptr;
    WideChar* report = JoinedText(nullptr, leadText, leadText ? u"\r\n" : nullptr);
    report = JoinedText(report, text, nullptr);
    MemFree(text);
    if (exception && report) report = AppendCauses(env, exception, report);
    ShowWarning(report ? report : leadText);
    MemFree(report);
}

// Attaches the calling thread to the VM in LauncherState (no thread name, no group) and returns
// its own JNI environment; null when there is no VM or the attach reports any failure.
JNIEnv* AttachToVm(void) {
    JavaVM* vm = LauncherState.vm;
    if (!vm) return nullptr;
    void* env = nullptr;
    if ((*vm)->AttachCurrentThread(vm, &env, nullptr) != JNI_OK) return nullptr;
    return (JNIEnv*)env;
}

// Detaches the calling thread from the VM; on the thread that created the VM, also forgets the
// main thread's environment.
void DetachFromVm(void) {
    JavaVM* vm = LauncherState.vm;
    if (!vm) return;
    (*vm)->DetachCurrentThread(vm);
    if (GetCurrentThreadId() == VmCreatorThreadId()) LauncherState.mainEnv = nullptr;
}

// Destroys the VM, which returns once the application's non-daemon threads have ended, and
// forgets it.
void DestroyVm(void) {
    JavaVM* vm = LauncherState.vm;
    if (!vm) return;
    (*vm)->DestroyJavaVM(vm);
    LauncherState.vm = nullptr;
}
