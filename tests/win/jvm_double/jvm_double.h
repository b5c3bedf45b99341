// The object model and the shared state of the jvm.dll test double: classes, objects, strings,
// arrays and throwables; references (local ones belong to one thread's environment, global ones
// to the VM); one environment per thread; violations of the JNI rules.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "double_log.h"
#include "runtime/jni_interface.h"

typedef std::vector<jchar> Chars;

enum ObjKind { OBJ_CLASS, OBJ_INSTANCE, OBJ_STRING, OBJ_BYTE_ARRAY, OBJ_OBJECT_ARRAY, OBJ_BYTE_BUFFER };
enum { ACC_PUBLIC = 0x1, ACC_STATIC = 0x8, ACC_NATIVE = 0x100, ACC_INTERFACE = 0x200, ACC_ABSTRACT = 0x400 };
enum { REF_LOCAL = 1, REF_GLOBAL = 2 };

struct Klass;
struct Obj;
struct Env;
struct Method;

// What a method of the double "does in Java": runs on the calling thread with its environment,
// leaves an exception pending in it to throw.
typedef jvalue (*Behaviour)(Env* env, Method* method, Obj* self, const jvalue* args);

struct Method {
    unsigned magic;
    Klass* owner;
    std::string name;
    std::string descriptor;
    unsigned flags;
    void* native;  // the function given to RegisterNatives
    Behaviour behaviour;
};

struct Klass {
    std::string name;  // internal form, java/lang/String
    Klass* super;
    std::vector<Method*> methods;
    unsigned flags;
    bool fromBytes;
    int major, minor;
    Obj* mirror;  // the java.lang.Class object
    Obj* loader;  // the defining loader, null for the boot loader
};

struct Obj {
    unsigned magic;
    int id;
    ObjKind kind;
    Klass* klass;     // the runtime class (for a mirror: java/lang/Class)
    Klass* mirrorOf;  // OBJ_CLASS: the class it stands for
    Chars chars;      // OBJ_STRING; a throwable's message
    bool hasMessage;
    std::string stack;  // a throwable's stack trace lines
    std::vector<jbyte> bytes;
    std::vector<Obj*> elements;
    Klass* elementClass;
    Obj* contextLoader;  // a java.lang.Thread
    // OBJ_BYTE_BUFFER: a direct buffer's memory (not owned), or a heap buffer's array
    const jbyte* address;
    jlong capacity;
    Obj* backing;
};

struct Ref {
    unsigned magic;
    Obj* obj;
    int kind;
    Env* owner;  // local references only
    bool deleted;
};

struct Env {
    const JNINativeInterface_* functions;  // first, as JNIEnv* points here
    unsigned magic;
    DWORD tid;
    bool alive;
    bool javaThread;  // started by the VM (not attached from native code)
    bool daemon;
    bool counted;  // among the non-daemon threads that DestroyJavaVM waits for
    Obj* pending;
    Obj* thread;  // its java.lang.Thread
    std::string name;
    std::vector<Ref*> locals;    // its local references, oldest first
    std::vector<size_t> frames;  // PushLocalFrame marks into locals
};

struct VmState {
    const JNIInvokeInterface_* functions;  // first, as JavaVM* points here
    bool created;
    bool destroyed;
    VmPrintHook printHook;
    VmExitHook exitHook;
    void* abortHook;
    std::string version;  // java.runtime.version
    int feature;          // 8 for 1.8.0_45, 17 for 17.0.1
    bool modern;
    int liveThreads;        // non-daemon threads other than the creating one, attached or Java
    bool handlerInstalled;  // UncaughtHandler.initialize ran
    int mainCalls;
    DWORD creatorTid;
    Klass* mainClass;
};

extern VmState Vm;
extern CRITICAL_SECTION VmLock;
extern const JNINativeInterface_* EnvTable;
extern const JNIInvokeInterface_* InvokeTable;

struct Guard {
    Guard() { EnterCriticalSection(&VmLock); }
    ~Guard() { LeaveCriticalSection(&VmLock); }
};

// Object model (jvm_objects.cpp).
void InitObjects();
Klass* FindKlass(const std::string& name);
Klass* MakeKlass(const std::string& name, Klass* super, unsigned flags);
Method* AddMethod(Klass* k, const char* name, const char* descriptor, unsigned flags, Behaviour b);
Method* FindMethod(Klass* k, const std::string& name, const std::string& descriptor, bool inherited);
bool IsSubclass(Klass* k, Klass* of);
Klass* BuiltinClass(const char* name);  // a class of the library, made on first use
Obj* NewObj(ObjKind kind, Klass* k);
Obj* MirrorOf(Klass* k);
Obj* NewStringObj(const jchar* units, size_t count);
Obj* NewStringAnsi(const char* text);
Chars AnsiToChars(const char* text);
std::string CharsToAnsi(const Chars& chars);
Obj* NewThrowable(const std::string& className, const char* message);
Chars ThrowableText(Obj* throwable);  // toString(): "name: message" or "name"
std::string DottedName(const std::string& name);
std::string SlashedName(const std::string& name);
void ThrowNamed(Env* env, const std::string& className, const std::string& message);
void ThrowScripted(Env* env, const std::string& spec);  // "CLASS[: MESSAGE]"

// References and environments (jvm_objects.cpp).
Env* CurrentEnv();
Env* NewEnv(bool javaThread, bool daemon, const std::string& name);
void EndEnv(Env* env);
jobject NewLocal(Env* env, Obj* obj);
jobject NewGlobal(Obj* obj);
Ref* FindRef(jobject ref);
// The object of a reference as seen from the environment, or null; a stale, foreign or unknown
// reference is a violation (reported for the named call) and gives null.
Obj* Resolve(Env* env, jobject ref, const char* call);
void Violation(const char* call, const std::string& what);
bool KnownEnv(Env* env);

// Class files (class_file.cpp): parses the bytes into a new class, or throws into the env as a
// VM would and gives null.
Klass* DefineFromBytes(Env* env, const char* name, Obj* loader, const jbyte* bytes, jsize size);
int MaxClassMajor();

// The JNIEnv table (jvm_env.cpp).
void InitEnvTable();
void RegisterMethodIds(Method* m);
size_t OutstandingChars();  // string characters taken and not released

// Calls into "Java" (jvm_env.cpp): runs a method with arguments in jvalue form, objects as Obj*.
jvalue InvokeJava(Env* env, Method* m, Obj* self, const jvalue* args);
std::vector<char> ParameterKinds(const std::string& descriptor);  // one of L J D F I per parameter
char ReturnKind(const std::string& descriptor);                   // V L J D F I

// Byte buffers (jvm_env.cpp): a direct one over memory that the caller keeps, a heap one over an
// array (ByteBuffer.wrap); the bytes a buffer shows and the record of them for the log.
Obj* NewByteBufferObj(const jbyte* address, jlong capacity, Obj* backing);
std::string BufferJson(Obj* buffer);

// Scripted behaviour (jvm_behaviour.cpp).
void InitBehaviours();
void AttachBehaviours(Klass* k);  // on a class defined from bytes
void PrintThroughHook(const char* format, ...);
void StartJavaThread(const std::string& action);
Obj* SystemLoader();       // the application class loader: the creating thread's context loader
void RunExit(int status);  // System.exit: the exit hook, then the end of the process
