/* The native half of the benchmark's payload runner: what the launcher does through JNI, done the
 * same way on Linux, so that the runner adds no cost of its own to the figures. It defines the
 * bootstrap classes in the boot loader (DefineClass with no loader), maps the payload file
 * read-only and hands it to Java as a direct buffer (NewDirectByteBuffer), and calls the main
 * class's static main (CallStaticVoidMethodA). The JNI function table is declared here by the
 * index of each function that is used. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

typedef void* jobject;
typedef int32_t jint;
typedef int64_t jlong;
typedef struct {
    void* functions[240];
} JniFunctions;
typedef const JniFunctions* JNIEnv;
typedef union {
    jobject l;
    jlong j;
} jvalue;

enum {
    JNI_DEFINE_CLASS = 5,
    JNI_GET_STATIC_METHOD_ID = 113,
    JNI_CALL_STATIC_VOID_METHOD_A = 143,
    JNI_GET_STRING_UTF_CHARS = 169,
    JNI_RELEASE_STRING_UTF_CHARS = 170,
    JNI_NEW_DIRECT_BYTE_BUFFER = 229,
};

typedef jobject (*DefineClassFn)(JNIEnv*, const char*, jobject, const void*, jint);
typedef void* (*GetStaticMethodIdFn)(JNIEnv*, jobject, const char*, const char*);
typedef void (*CallStaticVoidMethodAFn)(JNIEnv*, jobject, void*, const jvalue*);
typedef const char* (*GetStringUtfCharsFn)(JNIEnv*, jobject, unsigned char*);
typedef void (*ReleaseStringUtfCharsFn)(JNIEnv*, jobject, const char*);
typedef jobject (*NewDirectByteBufferFn)(JNIEnv*, void*, jlong);

#define JNI(env, index, type) ((type)(*(env))->functions[index])

/* Maps the whole file read-only; returns its address and size, or null when it cannot. */
static void* MapFile(JNIEnv* env, jobject path, jlong* size) {
    const char* name = JNI(env, JNI_GET_STRING_UTF_CHARS, GetStringUtfCharsFn)(env, path, 0);
    if (!name) return 0;
    int fd = open(name, O_RDONLY);
    JNI(env, JNI_RELEASE_STRING_UTF_CHARS, ReleaseStringUtfCharsFn)(env, path, name);
    if (fd < 0) return 0;
    struct stat st;
    void* at = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0) at = mmap(0, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (at == MAP_FAILED) return 0;
    *size = st.st_size;
    return at;
}

/* PayloadRunner.map(String): the file as a direct buffer over its read-only mapping, or null. */
jobject Java_PayloadRunner_map(JNIEnv* env, jobject type, jobject path) {
    jlong size = 0;
    void* at = MapFile(env, path, &size);
    return at ? JNI(env, JNI_NEW_DIRECT_BYTE_BUFFER, NewDirectByteBufferFn)(env, at, size) : 0;
}

/* PayloadRunner.define(String name, String file): defines the class file in the boot loader;
 * false when the file cannot be read (or the VM's error is pending). The mapping stays, as the
 * launcher's resources stay. */
unsigned char Java_PayloadRunner_define(JNIEnv* env, jobject type, jobject name, jobject file) {
    jlong size = 0;
    void* at = MapFile(env, file, &size);
    if (!at) return 0;
    const char* text = JNI(env, JNI_GET_STRING_UTF_CHARS, GetStringUtfCharsFn)(env, name, 0);
    if (!text) return 0;
    jobject defined = JNI(env, JNI_DEFINE_CLASS, DefineClassFn)(env, text, 0, at, (jint)size);
    JNI(env, JNI_RELEASE_STRING_UTF_CHARS, ReleaseStringUtfCharsFn)(env, name, text);
    return defined != 0;
}

/* PayloadRunner.callMain(Class, String[]): calls its static main(String[]); an exception of
 * main stays pending and reaches the Java caller. */
void Java_PayloadRunner_callMain(JNIEnv* env, jobject type, jobject mainClass, jobject arguments) {
    void* method =
        JNI(env, JNI_GET_STATIC_METHOD_ID, GetStaticMethodIdFn)(env, mainClass, "main", "([Ljava/lang/String;)V");
    if (!method) return;
    jvalue argument;
    argument.l = arguments;
    JNI(env, JNI_CALL_STATIC_VOID_METHOD_A, CallStaticVoidMethodAFn)(env, mainClass, method, &argument);
}
