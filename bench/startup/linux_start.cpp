// The launcher's hand-over to the application, on Linux, for the start-up benchmark: creates the
// real VM in this process through JNI, defines the bootstrap classes of launcher/format.h's table
// from the built class files with no loader (the boot loader), hands PackLoader the payload file
// mapped into memory as a direct buffer with the file's path and the payload's offset in it (0),
// as the launcher hands the executable's (or, for an older PackLoader, the buffer alone, or the
// two archives as byte arrays), and calls main with no arguments, as the launcher does under
// NOLOG. No reflection and no launcher of the JDK's are involved, so that what is measured
// against `java -cp app.jar Main` is the loader's own cost.
//
//   linux_start LIBJVM BOOTSTRAP_DIR EXE PAYLOAD|- CLASSES|- RESOURCES|- [VM OPTION...] [-- ARGUMENT...]
//
// Options after the six are given to the VM as the launcher gives its VM options; what follows
// "--" is main's arguments.
//
// Exits 0 after main returned, 1 when something threw (its report on standard error), 2 when
// the VM or a file could not be had.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "format.h"
#include "inflate/inflate_natives.h"
#include "runtime/jni_interface.h"

namespace {

struct Mapped {
    void* data = nullptr;
    size_t size = 0;
};

// The whole file mapped read-only, as the loaded executable's resource memory is; none for "-".
bool MapFile(const char* path, Mapped* out) {
    if (!strcmp(path, "-")) return true;
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    out->size = (size_t)st.st_size;
    out->data = out->size ? mmap(nullptr, out->size, PROT_READ, MAP_PRIVATE, fd, 0) : (void*)"";
    close(fd);
    return out->data != MAP_FAILED;
}

int Threw(JNIEnv* env, const char* what) {
    fprintf(stderr, "linux_start: %s\n", what);
    if ((*env)->ExceptionCheck(env)) (*env)->ExceptionDescribe(env);
    return 1;
}

struct Row {
    const char* className;
    const char* resourceName;
    const char* classFile;
    int definedWhen;
};
const Row Rows[] = {
#define BENCH_ROW(className, resourceName, classFile, classVersion, definedWhen) \
    {className, #resourceName, classFile, definedWhen},
    QV_BOOTSTRAP_CLASSES(BENCH_ROW)
#undef BENCH_ROW
};

jclass Define(JNIEnv* env, const std::string& folder, const Row& row) {
    Mapped file;
    std::string path = folder + "/" + row.classFile;
    if (!MapFile(path.c_str(), &file) || !file.data) return nullptr;
    jclass c = (*env)->DefineClass(env, row.className, nullptr, (const jbyte*)file.data, (jsize)file.size);
    if (!c && (*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
    munmap(file.data, file.size);
    return c;
}

jobject View(JNIEnv* env, const Mapped& m) {
    return m.data ? (*env)->NewDirectByteBuffer(env, m.data, (jlong)m.size) : nullptr;
}

jbyteArray Array(JNIEnv* env, const Mapped& m) {
    if (!m.data) return nullptr;
    jbyteArray a = (*env)->NewByteArray(env, (jsize)m.size);
    if (a) (*env)->SetByteArrayRegion(env, a, 0, (jsize)m.size, (const jbyte*)m.data);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr,
                "usage: linux_start LIBJVM BOOTSTRAP_DIR EXE PAYLOAD|- CLASSES|- RESOURCES|- [VM OPTION...] "
                "[-- ARGUMENT...]\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    CreateJavaVMProc create = library ? (CreateJavaVMProc)dlsym(library, "JNI_CreateJavaVM") : nullptr;
    Mapped payload, classes, resources;
    if (!create || !MapFile(argv[4], &payload) || !MapFile(argv[5], &classes) || !MapFile(argv[6], &resources)) {
        fprintf(stderr, "linux_start: cannot load %s or map the resources\n", argv[1]);
        return 2;
    }
    std::string pathOption = std::string("-Djava.application.path=") + argv[3];
    std::vector<JavaVMOption> options = {{(char*)pathOption.c_str(), nullptr}};
    int next = 7;
    for (; next < argc && strcmp(argv[next], "--"); next++) options.push_back({argv[next], nullptr});
    if (next < argc) next++;
    JavaVMInitArgs arguments = {JNI_VERSION_1_2, (jint)options.size(), options.data(), JNI_TRUE};
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (create(&vm, (void**)&env, &arguments) != JNI_OK) return 2;

    jclass loaderClass = nullptr;
    for (const Row& row : Rows) {
        if (row.definedWhen == QV_DEFINE_UNLESS_NOLOG) continue;
        jclass c = Define(env, argv[2], row);
        if (row.definedWhen == QV_DEFINE_BEFORE_LOADER && !c) return Threw(env, row.className);
        if (row.definedWhen == QV_DEFINE_AS_LOADER) loaderClass = c;
        // The payload reader's block inflater, as the launcher registers it.
        if (c && !strcmp(row.resourceName, QV_RES_PAYLOAD_INDEX)) RegisterPayloadNatives(env, c);
        if (row.definedWhen == QV_DEFINE_FROM_JAVA_5 && c) {
            jmethodID initialize = (*env)->GetStaticMethodID(env, c, "initialize", "()V");
            if (initialize) (*env)->CallStaticVoidMethod(env, c, initialize);
            if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
        }
    }
    if (!loaderClass) return Threw(env, "no PackLoader");
    jobject loader = (*env)->NewObject(env, loaderClass, (*env)->GetMethodID(env, loaderClass, "<init>", "()V"));
    if (!loader) return Threw(env, "PackLoader()");
    jmethodID withFile = (*env)->GetMethodID(env, loaderClass, "initialize",
                                             "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;"
                                             "Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/lang/String;J)"
                                             "Ljava/lang/Class;");
    if (!withFile) (*env)->ExceptionClear(env);
    jmethodID views = withFile ? nullptr
                               : (*env)->GetMethodID(env, loaderClass, "initialize",
                                                     "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;"
                                                     "Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;)Ljava/lang/Class;");
    jclass mainClass;
    if (withFile) {
        // The payload file stands for the executable: the payload lies at its offset 0.
        jstring file = payload.data ? (*env)->NewStringUTF(env, argv[4]) : nullptr;
        mainClass = (jclass)(*env)->CallObjectMethod(env, loader, withFile, View(env, payload), View(env, classes),
                                                     View(env, resources), nullptr, nullptr, file, (jlong)0);
    } else if (views) {
        mainClass = (jclass)(*env)->CallObjectMethod(env, loader, views, View(env, payload), View(env, classes),
                                                     View(env, resources), nullptr, nullptr);
    } else {
        (*env)->ExceptionClear(env);
        jmethodID arrays = (*env)->GetMethodID(env, loaderClass, "initialize", "([B[B[B[B)Ljava/lang/Class;");
        if (!arrays) return Threw(env, "PackLoader.initialize");
        mainClass = (jclass)(*env)->CallObjectMethod(env, loader, arrays, Array(env, classes), Array(env, resources),
                                                     nullptr, nullptr);
    }
    if (!mainClass || (*env)->ExceptionCheck(env)) return Threw(env, "PackLoader.initialize");
    jmethodID mainMethod = (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V");
    jclass string = (*env)->FindClass(env, "java/lang/String");
    if (!mainMethod || !string) return Threw(env, "main");
    jobjectArray mainArguments = (*env)->NewObjectArray(env, argc - next, string, nullptr);
    for (int i = next; i < argc && mainArguments; i++)
        (*env)->SetObjectArrayElement(env, mainArguments, i - next, (*env)->NewStringUTF(env, argv[i]));
    (*env)->CallStaticVoidMethod(env, mainClass, mainMethod, mainArguments);
    if ((*env)->ExceptionCheck(env)) return Threw(env, "main threw");
    (*vm)->DestroyJavaVM(vm);
    return 0;
}
