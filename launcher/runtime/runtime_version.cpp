// The running VM's version, asked from java.lang.System through the main thread's environment.
#include "runtime/runtime_internal.h"

// The packed version of the VM's "java.runtime.version": 0xFFFFFFFF when java.lang.System or its
// getProperty cannot be found (the check then passes, as the runtime cannot be asked), 0 when the
// property yields no string or a text without a number (only runtimes before 1.3 lack it, and 0
// fails every required version). Leaves no exception pending and no local reference.
uint32_t RuntimeVersion(JNIEnv* env) {
    if (!env) return 0xFFFFFFFFu;
    jclass system = (*env)->FindClass(env, "java/lang/System");
    jmethodID getProperty =
        system ? (*env)->GetStaticMethodID(env, system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
               : nullptr;
    if (!getProperty) {
        if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
        if (system) (*env)->DeleteLocalRef(env, system);
        return 0xFFFFFFFFu;
    }
    jstring name = ToJavaString(env, "java.runtime.version");
    jstring value = name ? (jstring)(*env)->CallStaticObjectMethod(env, system, getProperty, name) : nullptr;
    if ((*env)->ExceptionCheck(env)) {
        (*env)->ExceptionClear(env);
        value = nullptr;  // undefined with an exception pending
    }
    char* text = ToAnsiString(env, value);
    uint32_t version = ParseRuntimeVersion(text);
    MemFree(text);
    jobject references[] = {value, name, system};
    for (size_t i = 0; i < sizeof references / sizeof references[0]; ++i)
        if (references[i]) (*env)->DeleteLocalRef(env, references[i]);
    return version;
}
