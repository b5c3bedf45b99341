// Delivery of a forwarded command line: a further main(String[]) call in the serving instance,
// on a thread of its own attached to the VM.
#include "launch.h"
#include "instance/instance.h"
#include "runtime/runtime.h"

// Gives the calling thread the context class loader of the first main call, which an attached
// thread lacks. Silent: a failure leaves the thread's loader as it was and no exception pending.
static void ShareContextLoader(JNIEnv* env) {
    jobject loader = LauncherState.mainContextLoader;
    if (!loader) return;
    jclass threadClass = (*env)->FindClass(env, "java/lang/Thread");
    if (threadClass) {
        jmethodID current = (*env)->GetStaticMethodID(env, threadClass, "currentThread", "()Ljava/lang/Thread;");
        jmethodID setLoader =
            current ? (*env)->GetMethodID(env, threadClass, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V")
                    : nullptr;
        jobject thread = setLoader ? (*env)->CallStaticObjectMethod(env, threadClass, current) : nullptr;
        if (thread) {
            (*env)->CallVoidMethod(env, thread, setLoader, loader);
            (*env)->DeleteLocalRef(env, thread);
        }
        (*env)->DeleteLocalRef(env, threadClass);
    }
    if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
}

// Builds the String[] of pieces 1 onward; null (and no exception pending) when the VM cannot
// make the array or one of the strings: the first refusal ends the building, so that no JNI call
// is made with its exception pending and no argument turns into a null element.
static jobjectArray MakeArguments(JNIEnv* env, char** pieces, int pieceCount) {
    jclass stringClass = (*env)->FindClass(env, "java/lang/String");
    jobjectArray array = stringClass ? (*env)->NewObjectArray(env, pieceCount - 1, stringClass, nullptr) : nullptr;
    for (int i = 1; array && i < pieceCount; ++i) {
        jstring piece = ToJavaString(env, pieces[i]);
        if (piece) {
            (*env)->SetObjectArrayElement(env, array, i - 1, piece);
            (*env)->DeleteLocalRef(env, piece);
        }
        if (!piece || (*env)->ExceptionCheck(env)) array = nullptr;
    }
    if ((*env)->ExceptionCheck(env)) {
        (*env)->ExceptionClear(env);
        array = nullptr;
    }
    return array;
}

// Tells the waiting start that its text was taken (it then ends with 0).
static void Acknowledge(void) {
    char* name = ComposeObjectName(QV_OBJECT_FORWARD_READ);
    HANDLE event = name ? OpenEventA(EVENT_MODIFY_STATE, FALSE, name) : nullptr;
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
    MemFree(name);
}

// Thread routine, one per QV_FORWARD_MESSAGE; its argument is a mapping handle of its own, which it
// closes. Copies the forwarded text (at most the block's text area), acknowledges it to the
// waiting start, attaches, and calls main with the arguments after the program name, with the
// first call's context class loader; an exception that main leaves is reported in its own box.
// Delivers nothing, silently, when the block cannot be mapped, the text holds no line feed, the
// first call's class and method are not yet set, or the thread cannot attach.
void __cdecl DeliveryThread(void* mapping) {
    const char* view = (const char*)MapViewOfFile((HANDLE)mapping, FILE_MAP_READ, 0, 0, QV_FORWARD_BLOCK_SIZE);
    char* text = view ? CopyForwardedText(view + QV_FORWARD_TEXT_OFFSET) : nullptr;
    if (view) UnmapViewOfFile(view);
    CloseHandle((HANDLE)mapping);
    if (!view) return;
    Acknowledge();
    int pieceCount = 0;
    char** pieces = SplitForwardedText(text, &pieceCount);
    JNIEnv* env = nullptr;
    if (pieceCount > 0 && LauncherState.mainClass && LauncherState.mainMethod) env = AttachToVm();
    if (!env) {
        MemFree(pieces);
        MemFree(text);
        return;
    }
    ShareContextLoader(env);
    jobjectArray array = MakeArguments(env, pieces, pieceCount);
    MemFree(pieces);
    MemFree(text);
    if (array) {
        (*env)->CallStaticVoidMethod(env, LauncherState.mainClass, LauncherState.mainMethod, array);
        if ((*env)->ExceptionCheck(env)) ReportJavaException(env, nullptr);
    }
    DetachFromVm();
}
