// Delivery of a forwarded command line: a further main(String[]) call in the serving instance,
// on a thread of its own attached to the VM, with the arguments as they were typed.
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

// Builds the String[] of arguments 1 onward, each made from its UTF-16 units as typed; null (and
// no exception pending) when the VM cannot make the array or one of the strings: the first
// refusal ends the building, so that no JNI call is made with its exception pending and no
// argument turns into a null element.
static jobjectArray MakeArguments(JNIEnv* env, uint16_t** arguments, int count) {
    jclass stringClass = (*env)->FindClass(env, "java/lang/String");
    jobjectArray array = stringClass ? (*env)->NewObjectArray(env, count - 1, stringClass, nullptr) : nullptr;
    for (int i = 1; array && i < count; ++i) {
        jstring argument = (*env)->NewString(env, (const jchar*)arguments[i], (jsize)WideLength(arguments[i]));
        if (argument) {
            (*env)->SetObjectArrayElement(env, array, i - 1, argument);
            (*env)->DeleteLocalRef(env, argument);
        }
        if (!argument || (*env)->ExceptionCheck(env)) array = nullptr;
    }
    if ((*env)->ExceptionCheck(env)) {
        (*env)->ExceptionClear(env);
        array = nullptr;
    }
    return array;
}

// Thread routine, one per forward the listener took; its argument is that forward's call,
// which it frees. Attaches, and calls main with the arguments after the program name, with the
// first call's context class loader; an exception that main leaves is reported in its own box.
// Delivers nothing, silently, when the first call's class and method are not yet set or the
// thread cannot attach.
void __cdecl DeliveryThread(void* forwarded) {
    ForwardedCall* call = (ForwardedCall*)forwarded;
    JNIEnv* env = nullptr;
    if (call->count > 0 && LauncherState.mainClass && LauncherState.mainMethod) env = AttachToVm();
    if (env) {
        ShareContextLoader(env);
        jobjectArray array = MakeArguments(env, call->arguments, call->count);
        if (array) {
            (*env)->CallStaticVoidMethod(env, LauncherState.mainClass, LauncherState.mainMethod, array);
            if ((*env)->ExceptionCheck(env)) ReportJavaException(env, nullptr);
        }
        DetachFromVm();
    }
    MemFree(call->arguments);
    MemFree(call);
}
