// The floor of the start-up benchmark: creates the VM through the same bridge jvm.dll as the
// launcher, with the application's classes on the class path, and calls the same main with the
// same arguments; nothing else (no resources, no bootstrap classes, no unpacking). Built as a GUI
// program that loads the system libraries the launcher imports (user32, shell32, advapi32), whose
// start under Wine costs what the launcher's does (FLOOR_GUI; without it, a console program).
//
//   startup_floor.exe JVM_DLL CLASS_PATH MAIN_CLASS [ARGUMENTS...]
//
// Exits 0 when main returned, 1 when it threw, 2 when the VM could not be had.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

#include "runtime/jni_interface.h"

int main(int argc, char** argv) {
#ifdef FLOOR_GUI
    // Never true: keeps the imports of the launcher's system libraries, which Wine then loads.
    if (argc < 0) {
        MessageBoxA(0, "", "", 0);
        CommandLineToArgvW(GetCommandLineW(), &argc);
        RegCloseKey(HKEY_LOCAL_MACHINE);
    }
#endif
    if (argc < 4) {
        fprintf(stderr, "usage: startup_floor JVM_DLL CLASS_PATH MAIN_CLASS [ARGUMENTS...]\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    CreateJavaVMProc create = library ? (CreateJavaVMProc)(void*)GetProcAddress(library, "JNI_CreateJavaVM") : 0;
    if (!create) return 2;
    char classPath[2048];
    _snprintf(classPath, sizeof classPath, "-Djava.class.path=%s", argv[2]);
    classPath[sizeof classPath - 1] = 0;
    JavaVMOption options[1] = {{classPath, 0}};
    JavaVMInitArgs args = {JNI_VERSION_1_2, 1, options, JNI_TRUE};
    JavaVM* vm = 0;
    JNIEnv* env = 0;
    if (create(&vm, (void**)&env, &args) != 0) return 2;
    jclass mainClass = (*env)->FindClass(env, argv[3]);
    jmethodID mainMethod = mainClass ? (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V") : 0;
    if (!mainMethod) return 2;
    jclass string = (*env)->FindClass(env, "java/lang/String");
    jobjectArray arguments = (*env)->NewObjectArray(env, argc - 4, string, 0);
    for (int i = 4; i < argc; i++)
        (*env)->SetObjectArrayElement(env, arguments, i - 4, (*env)->NewStringUTF(env, argv[i]));
    (*env)->CallStaticVoidMethod(env, mainClass, mainMethod, arguments);
    int result = (*env)->ExceptionCheck(env) ? 1 : 0;
    if (result) (*env)->ExceptionDescribe(env);
    (*vm)->DetachCurrentThread(vm);
    (*vm)->DestroyJavaVM(vm);
    return result;
}
