// The JNI types, constants and function tables that the launcher, its test doubles and the
// bridge to a real VM share. Written from the published JNI contract; the slot of every function
// and the size of every record is checked against an installed runtime's header by a host test
// (tests/host/jni_layout_test.cpp), because a function in the wrong slot passes every test
// against our own doubles and crashes against a real VM.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the callee pops its own arguments under this convention, so a function or
// table entry declared without JNICALL leaves the stack pointer wrong after the call. Elsewhere
// the macro is empty, and a missing JNICALL goes unnoticed in a 64-bit build.
#define JNICALL __stdcall
#else
#define JNICALL
#endif
#ifdef _WIN32
#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#else
// Keeps the symbol visible in a shared library even when the build hides symbols by default.
#define JNIEXPORT __attribute__((visibility("default")))
#define JNIIMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Fixed at 32 bits because Java's int has that width on every platform. Status codes, counts and
// array release modes also travel as jint.
typedef int32_t jint;
#ifdef _WIN32
typedef __int64 jlong;
#else
// Relies on long being 64 bits wide, as it is on LP64 systems. Windows keeps long at 32 bits and
// so takes the branch above.
typedef long jlong;
#endif
// Signed is spelled out because plain char may be unsigned, and Java's byte runs from -128 to 127.
typedef signed char jbyte;
// One byte wide, so a wider value is cut when stored: 256 becomes 0 and reads as JNI_FALSE.
// Convert with a comparison rather than a plain cast.
typedef unsigned char jboolean;
// One UTF-16 unit, unsigned. A character beyond U+FFFF takes two of them, so lengths counted in
// jchar are units and not characters.
typedef unsigned short jchar;
typedef short jshort;
typedef float jfloat;
typedef double jdouble;
// Signed 32-bit, so a size_t length must be checked against 2147483647 before it is passed as a
// jsize; a larger one would arrive negative or cut.
typedef jint jsize;

// Left incomplete on purpose of use: a reference is an opaque handle that can be passed and
// compared with null, but not dereferenced or measured. Two handles may differ and still mean the
// same object, which is what IsSameObject answers.
struct _jobject;
typedef struct _jobject* jobject;
// The handle types from here to jweak are plain aliases of jobject, in C++ as well as in C. The
// compiler therefore accepts a jstring where a jclass is wanted, and the caller has to keep them
// apart.
typedef jobject jclass;
typedef jobject jthrowable;
typedef jobject jstring;
typedef jobject jarray;
typedef jarray jbooleanArray;
typedef jarray jbyteArray;
typedef jarray jcharArray;
typedef jarray jshortArray;
typedef jarray jintArray;
typedef jarray jlongArray;
typedef jarray jfloatArray;
typedef jarray jdoubleArray;
typedef jarray jobjectArray;
// A weak reference does not keep its object alive, so the object can vanish between two uses. Take
// a strong reference with NewLocalRef first and test that for null.
typedef jobject jweak;

// One argument of the "A" call forms. The union is 8 bytes because of jlong and jdouble, so
// argument n starts at byte 8 * n whatever its type. Nothing in it records which member was set;
// the VM picks the member from the method's signature, so a jint argument must be stored in i and
// a jboolean in z.
typedef union jvalue {
    jboolean z;
    jbyte b;
    jchar c;
    jshort s;
    jint i;
    jlong j;
    jfloat f;
    jdouble d;
    jobject l;
} jvalue;

// Field and method IDs have distinct incomplete types, so the compiler rejects one passed for the
// other or for an object. They are not references: they are never deleted, and they stay valid as
// long as their class is loaded.
struct _jfieldID;
typedef struct _jfieldID* jfieldID;
struct _jmethodID;
typedef struct _jmethodID* jmethodID;

// The result type of GetObjectRefType. It is passed as an ordinary enum, so its size has to match
// the VM's.
typedef enum _jobjectType {
    JNIInvalidRefType = 0,
    JNILocalRefType = 1,
    JNIGlobalRefType = 2,
    JNIWeakGlobalRefType = 3
} jobjectRefType;

// Three unrelated sets share these numbers: truth values, status codes and array release modes.
// JNI_TRUE and JNI_COMMIT are both 1, so a value has meaning only with the function it belongs to.
// The errors are negative, which leaves positive numbers free for the launcher's own results, such
// as CREATE_VM_NO_LIBRARY.
enum {
    JNI_FALSE = 0,
    JNI_TRUE = 1,
    JNI_OK = 0,
    JNI_ERR = -1,
    JNI_EDETACHED = -2,
    JNI_EVERSION = -3,
    JNI_ENOMEM = -4,
    JNI_EEXIST = -5,
    JNI_EINVAL = -6,
    // A mode for the Release...ArrayElements functions: copies the elements back but keeps the
    // buffer, so a further release is still owed. Mode 0 copies back and frees.
    JNI_COMMIT = 1,
    // Frees the buffer without copying back, which suits elements that were only read. If the VM
    // handed out the array itself instead of a copy, changes are already in it and are not undone.
    JNI_ABORT = 2
};

// The major version is in the upper 16 bits and the minor in the lower, so 0x00010008 is 1.8.
// Versions in this form can be compared as plain integers.
#define JNI_VERSION_1_1 0x00010001
#define JNI_VERSION_1_2 0x00010002
#define JNI_VERSION_1_4 0x00010004
#define JNI_VERSION_1_6 0x00010006
#define JNI_VERSION_1_8 0x00010008

// One row of the array given to RegisterNatives. The texts are non-const, so C++ needs a cast for
// string literals. fnPtr carries no type, so nothing checks that the function is JNICALL or that
// its parameters agree with the signature.
typedef struct {
    char* name;
    char* signature;
    void* fnPtr;
} JNINativeMethod;

struct JNINativeInterface_;
struct JNIInvokeInterface_;
// A JNIEnv is itself a pointer to the table, so a JNIEnv* is dereferenced once before a call:
// (*env)->GetVersion(env). No C++ member wrappers are declared here, so env->GetVersion() does not
// compile. An env belongs to one thread; the JavaVM below may be shared, and gives another thread
// its own env by attaching it.
typedef const struct JNINativeInterface_* JNIEnv;
typedef const struct JNIInvokeInterface_* JavaVM;

// Declares the three call forms (variadic, va_list, jvalue array) of one result type.
#define QJNI_CALLS(R, Name, Target)                           \
    R(__cdecl* Name)(JNIEnv*, Target, jmethodID, ...);        \
    R(JNICALL* Name##V)(JNIEnv*, Target, jmethodID, va_list); \
    R(JNICALL* Name##A)(JNIEnv*, Target, jmethodID, const jvalue*)
// Takes the class as well as the object, because the class decides whose implementation runs
// instead of the object's own override. As in the other call macro, the variadic form is __cdecl:
// a callee that does not know how many bytes were passed cannot pop them.
#define QJNI_NONVIRTUAL_CALLS(R, Name)                                 \
    R(__cdecl* Name)(JNIEnv*, jobject, jclass, jmethodID, ...);        \
    R(JNICALL* Name##V)(JNIEnv*, jobject, jclass, jmethodID, va_list); \
    R(JNICALL* Name##A)(JNIEnv*, jobject, jclass, jmethodID, const jvalue*)

#ifndef _WIN32
#define __cdecl
#endif

// The order of members is the binary interface: a call compiles to a fixed offset into the VM's
// table. Four reserved pointers put GetVersion in slot 4, at byte 16 with 4-byte pointers and byte
// 32 with 8-byte ones. Adding, removing or moving an entry shifts everything after it, and the
// compiler sees no error where the signatures agree.
struct JNINativeInterface_ {
    void* reserved0;
    void* reserved1;
    void* reserved2;
    void* reserved3;

    jint(JNICALL* GetVersion)(JNIEnv*);
    jclass(JNICALL* DefineClass)(JNIEnv*, const char*, jobject, const jbyte*, jsize);
    jclass(JNICALL* FindClass)(JNIEnv*, const char*);
    jmethodID(JNICALL* FromReflectedMethod)(JNIEnv*, jobject);
    jfieldID(JNICALL* FromReflectedField)(JNIEnv*, jobject);
    jobject(JNICALL* ToReflectedMethod)(JNIEnv*, jclass, jmethodID, jboolean);
    jclass(JNICALL* GetSuperclass)(JNIEnv*, jclass);
    jboolean(JNICALL* IsAssignableFrom)(JNIEnv*, jclass, jclass);
    jobject(JNICALL* ToReflectedField)(JNIEnv*, jclass, jfieldID, jboolean);
    jint(JNICALL* Throw)(JNIEnv*, jthrowable);
    jint(JNICALL* ThrowNew)(JNIEnv*, jclass, const char*);
    // Returns a new local reference and leaves the exception pending. Most other functions must
    // not be called until ExceptionClear has run, so keep this reference, clear, and then inspect
    // the exception.
    jthrowable(JNICALL* ExceptionOccurred)(JNIEnv*);
    void(JNICALL* ExceptionDescribe)(JNIEnv*);
    void(JNICALL* ExceptionClear)(JNIEnv*);
    void(JNICALL* FatalError)(JNIEnv*, const char*);
    // Pairs with PopLocalFrame, which drops the local references made since and carries one result
    // out to the outer frame. This bounds the references held by a long loop on a thread that does
    // not return to Java.
    jint(JNICALL* PushLocalFrame)(JNIEnv*, jint);
    jobject(JNICALL* PopLocalFrame)(JNIEnv*, jobject);
    jobject(JNICALL* NewGlobalRef)(JNIEnv*, jobject);
    void(JNICALL* DeleteGlobalRef)(JNIEnv*, jobject);
    void(JNICALL* DeleteLocalRef)(JNIEnv*, jobject);
    jboolean(JNICALL* IsSameObject)(JNIEnv*, jobject, jobject);
    jobject(JNICALL* NewLocalRef)(JNIEnv*, jobject);
    jint(JNICALL* EnsureLocalCapacity)(JNIEnv*, jint);
    jobject(JNICALL* AllocObject)(JNIEnv*, jclass);
    jobject(__cdecl* NewObject)(JNIEnv*, jclass, jmethodID, ...);
    jobject(JNICALL* NewObjectV)(JNIEnv*, jclass, jmethodID, va_list);
    jobject(JNICALL* NewObjectA)(JNIEnv*, jclass, jmethodID, const jvalue*);
    jclass(JNICALL* GetObjectClass)(JNIEnv*, jobject);
    jboolean(JNICALL* IsInstanceOf)(JNIEnv*, jobject, jclass);
    // Returns null with an exception pending when the method is not found. The second text is a
    // signature such as (I)V, which takes an int and returns nothing.
    jmethodID(JNICALL* GetMethodID)(JNIEnv*, jclass, const char*, const char*);

    // Ten result types in three forms fill slots 34 to 63. The order of the types and of the forms
    // within each type both count.
    QJNI_CALLS(jobject, CallObjectMethod, jobject);
    QJNI_CALLS(jboolean, CallBooleanMethod, jobject);
    QJNI_CALLS(jbyte, CallByteMethod, jobject);
    QJNI_CALLS(jchar, CallCharMethod, jobject);
    QJNI_CALLS(jshort, CallShortMethod, jobject);
    QJNI_CALLS(jint, CallIntMethod, jobject);
    QJNI_CALLS(jlong, CallLongMethod, jobject);
    QJNI_CALLS(jfloat, CallFloatMethod, jobject);
    QJNI_CALLS(jdouble, CallDoubleMethod, jobject);
    QJNI_CALLS(void, CallVoidMethod, jobject);

    // Another thirty entries, slots 64 to 93, which leaves GetFieldID at 94.
    QJNI_NONVIRTUAL_CALLS(jobject, CallNonvirtualObjectMethod);
    QJNI_NONVIRTUAL_CALLS(jboolean, CallNonvirtualBooleanMethod);
    QJNI_NONVIRTUAL_CALLS(jbyte, CallNonvirtualByteMethod);
    QJNI_NONVIRTUAL_CALLS(jchar, CallNonvirtualCharMethod);
    QJNI_NONVIRTUAL_CALLS(jshort, CallNonvirtualShortMethod);
    QJNI_NONVIRTUAL_CALLS(jint, CallNonvirtualIntMethod);
    QJNI_NONVIRTUAL_CALLS(jlong, CallNonvirtualLongMethod);
    QJNI_NONVIRTUAL_CALLS(jfloat, CallNonvirtualFloatMethod);
    QJNI_NONVIRTUAL_CALLS(jdouble, CallNonvirtualDoubleMethod);
    QJNI_NONVIRTUAL_CALLS(void, CallNonvirtualVoidMethod);

    jfieldID(JNICALL* GetFieldID)(JNIEnv*, jclass, const char*, const char*);
    jobject(JNICALL* GetObjectField)(JNIEnv*, jobject, jfieldID);
    jboolean(JNICALL* GetBooleanField)(JNIEnv*, jobject, jfieldID);
    jbyte(JNICALL* GetByteField)(JNIEnv*, jobject, jfieldID);
    jchar(JNICALL* GetCharField)(JNIEnv*, jobject, jfieldID);
    jshort(JNICALL* GetShortField)(JNIEnv*, jobject, jfieldID);
    jint(JNICALL* GetIntField)(JNIEnv*, jobject, jfieldID);
    jlong(JNICALL* GetLongField)(JNIEnv*, jobject, jfieldID);
    jfloat(JNICALL* GetFloatField)(JNIEnv*, jobject, jfieldID);
    jdouble(JNICALL* GetDoubleField)(JNIEnv*, jobject, jfieldID);
    void(JNICALL* SetObjectField)(JNIEnv*, jobject, jfieldID, jobject);
    void(JNICALL* SetBooleanField)(JNIEnv*, jobject, jfieldID, jboolean);
    void(JNICALL* SetByteField)(JNIEnv*, jobject, jfieldID, jbyte);
    void(JNICALL* SetCharField)(JNIEnv*, jobject, jfieldID, jchar);
    void(JNICALL* SetShortField)(JNIEnv*, jobject, jfieldID, jshort);
    void(JNICALL* SetIntField)(JNIEnv*, jobject, jfieldID, jint);
    void(JNICALL* SetLongField)(JNIEnv*, jobject, jfieldID, jlong);
    void(JNICALL* SetFloatField)(JNIEnv*, jobject, jfieldID, jfloat);
    void(JNICALL* SetDoubleField)(JNIEnv*, jobject, jfieldID, jdouble);

    jmethodID(JNICALL* GetStaticMethodID)(JNIEnv*, jclass, const char*, const char*);
    // The target is a class instead of an object. These take slots 114 to 143.
    QJNI_CALLS(jobject, CallStaticObjectMethod, jclass);
    QJNI_CALLS(jboolean, CallStaticBooleanMethod, jclass);
    QJNI_CALLS(jbyte, CallStaticByteMethod, jclass);
    QJNI_CALLS(jchar, CallStaticCharMethod, jclass);
    QJNI_CALLS(jshort, CallStaticShortMethod, jclass);
    QJNI_CALLS(jint, CallStaticIntMethod, jclass);
    QJNI_CALLS(jlong, CallStaticLongMethod, jclass);
    QJNI_CALLS(jfloat, CallStaticFloatMethod, jclass);
    QJNI_CALLS(jdouble, CallStaticDoubleMethod, jclass);
    QJNI_CALLS(void, CallStaticVoidMethod, jclass);

    jfieldID(JNICALL* GetStaticFieldID)(JNIEnv*, jclass, const char*, const char*);
    jobject(JNICALL* GetStaticObjectField)(JNIEnv*, jclass, jfieldID);
    jboolean(JNICALL* GetStaticBooleanField)(JNIEnv*, jclass, jfieldID);
    jbyte(JNICALL* GetStaticByteField)(JNIEnv*, jclass, jfieldID);
    jchar(JNICALL* GetStaticCharField)(JNIEnv*, jclass, jfieldID);
    jshort(JNICALL* GetStaticShortField)(JNIEnv*, jclass, jfieldID);
    jint(JNICALL* GetStaticIntField)(JNIEnv*, jclass, jfieldID);
    jlong(JNICALL* GetStaticLongField)(JNIEnv*, jclass, jfieldID);
    jfloat(JNICALL* GetStaticFloatField)(JNIEnv*, jclass, jfieldID);
    jdouble(JNICALL* GetStaticDoubleField)(JNIEnv*, jclass, jfieldID);
    void(JNICALL* SetStaticObjectField)(JNIEnv*, jclass, jfieldID, jobject);
    void(JNICALL* SetStaticBooleanField)(JNIEnv*, jclass, jfieldID, jboolean);
    void(JNICALL* SetStaticByteField)(JNIEnv*, jclass, jfieldID, jbyte);
    void(JNICALL* SetStaticCharField)(JNIEnv*, jclass, jfieldID, jchar);
    void(JNICALL* SetStaticShortField)(JNIEnv*, jclass, jfieldID, jshort);
    void(JNICALL* SetStaticIntField)(JNIEnv*, jclass, jfieldID, jint);
    void(JNICALL* SetStaticLongField)(JNIEnv*, jclass, jfieldID, jlong);
    void(JNICALL* SetStaticFloatField)(JNIEnv*, jclass, jfieldID, jfloat);
    void(JNICALL* SetStaticDoubleField)(JNIEnv*, jclass, jfieldID, jdouble);

    // Takes a length in jchar units, so the text needs no terminator and may contain zeros.
    jstring(JNICALL* NewString)(JNIEnv*, const jchar*, jsize);
    jsize(JNICALL* GetStringLength)(JNIEnv*, jstring);
    const jchar*(JNICALL* GetStringChars)(JNIEnv*, jstring, jboolean*);
    void(JNICALL* ReleaseStringChars)(JNIEnv*, jstring, const jchar*);
    // Expects the JVM's modified UTF-8, not the ANSI code page. The two agree for ASCII, but other
    // ANSI text has to be converted first.
    jstring(JNICALL* NewStringUTF)(JNIEnv*, const char*);
    jsize(JNICALL* GetStringUTFLength)(JNIEnv*, jstring);
    // The result stays owned by the VM and must go back through ReleaseStringUTFChars, not a heap
    // free. It is null when memory runs out.
    const char*(JNICALL* GetStringUTFChars)(JNIEnv*, jstring, jboolean*);
    void(JNICALL* ReleaseStringUTFChars)(JNIEnv*, jstring, const char*);

    jsize(JNICALL* GetArrayLength)(JNIEnv*, jarray);
    jobjectArray(JNICALL* NewObjectArray)(JNIEnv*, jsize, jclass, jobject);
    jobject(JNICALL* GetObjectArrayElement)(JNIEnv*, jobjectArray, jsize);
    void(JNICALL* SetObjectArrayElement)(JNIEnv*, jobjectArray, jsize, jobject);

    jbooleanArray(JNICALL* NewBooleanArray)(JNIEnv*, jsize);
    jbyteArray(JNICALL* NewByteArray)(JNIEnv*, jsize);
    jcharArray(JNICALL* NewCharArray)(JNIEnv*, jsize);
    jshortArray(JNICALL* NewShortArray)(JNIEnv*, jsize);
    jintArray(JNICALL* NewIntArray)(JNIEnv*, jsize);
    jlongArray(JNICALL* NewLongArray)(JNIEnv*, jsize);
    jfloatArray(JNICALL* NewFloatArray)(JNIEnv*, jsize);
    jdoubleArray(JNICALL* NewDoubleArray)(JNIEnv*, jsize);

    // The last parameter may be null; otherwise it receives whether the elements are a copy.
    // Either way the pointer needs the matching Release call, or changes may never reach the
    // array.
    jboolean*(JNICALL* GetBooleanArrayElements)(JNIEnv*, jbooleanArray, jboolean*);
    jbyte*(JNICALL* GetByteArrayElements)(JNIEnv*, jbyteArray, jboolean*);
    jchar*(JNICALL* GetCharArrayElements)(JNIEnv*, jcharArray, jboolean*);
    jshort*(JNICALL* GetShortArrayElements)(JNIEnv*, jshortArray, jboolean*);
    jint*(JNICALL* GetIntArrayElements)(JNIEnv*, jintArray, jboolean*);
    jlong*(JNICALL* GetLongArrayElements)(JNIEnv*, jlongArray, jboolean*);
    jfloat*(JNICALL* GetFloatArrayElements)(JNIEnv*, jfloatArray, jboolean*);
    jdouble*(JNICALL* GetDoubleArrayElements)(JNIEnv*, jdoubleArray, jboolean*);
    void(JNICALL* ReleaseBooleanArrayElements)(JNIEnv*, jbooleanArray, jboolean*, jint);
    void(JNICALL* ReleaseByteArrayElements)(JNIEnv*, jbyteArray, jbyte*, jint);
    void(JNICALL* ReleaseCharArrayElements)(JNIEnv*, jcharArray, jchar*, jint);
    void(JNICALL* ReleaseShortArrayElements)(JNIEnv*, jshortArray, jshort*, jint);
    void(JNICALL* ReleaseIntArrayElements)(JNIEnv*, jintArray, jint*, jint);
    void(JNICALL* ReleaseLongArrayElements)(JNIEnv*, jlongArray, jlong*, jint);
    void(JNICALL* ReleaseFloatArrayElements)(JNIEnv*, jfloatArray, jfloat*, jint);
    void(JNICALL* ReleaseDoubleArrayElements)(JNIEnv*, jdoubleArray, jdouble*, jint);
    // The two jsize values are start and length, not start and end. Regions are copied into the
    // caller's buffer, so nothing has to be released; a range outside the array raises an
    // exception.
    void(JNICALL* GetBooleanArrayRegion)(JNIEnv*, jbooleanArray, jsize, jsize, jboolean*);
    void(JNICALL* GetByteArrayRegion)(JNIEnv*, jbyteArray, jsize, jsize, jbyte*);
    void(JNICALL* GetCharArrayRegion)(JNIEnv*, jcharArray, jsize, jsize, jchar*);
    void(JNICALL* GetShortArrayRegion)(JNIEnv*, jshortArray, jsize, jsize, jshort*);
    void(JNICALL* GetIntArrayRegion)(JNIEnv*, jintArray, jsize, jsize, jint*);
    void(JNICALL* GetLongArrayRegion)(JNIEnv*, jlongArray, jsize, jsize, jlong*);
    void(JNICALL* GetFloatArrayRegion)(JNIEnv*, jfloatArray, jsize, jsize, jfloat*);
    void(JNICALL* GetDoubleArrayRegion)(JNIEnv*, jdoubleArray, jsize, jsize, jdouble*);
    void(JNICALL* SetBooleanArrayRegion)(JNIEnv*, jbooleanArray, jsize, jsize, const jboolean*);
    void(JNICALL* SetByteArrayRegion)(JNIEnv*, jbyteArray, jsize, jsize, const jbyte*);
    void(JNICALL* SetCharArrayRegion)(JNIEnv*, jcharArray, jsize, jsize, const jchar*);
    void(JNICALL* SetShortArrayRegion)(JNIEnv*, jshortArray, jsize, jsize, const jshort*);
    void(JNICALL* SetIntArrayRegion)(JNIEnv*, jintArray, jsize, jsize, const jint*);
    void(JNICALL* SetLongArrayRegion)(JNIEnv*, jlongArray, jsize, jsize, const jlong*);
    void(JNICALL* SetFloatArrayRegion)(JNIEnv*, jfloatArray, jsize, jsize, const jfloat*);
    void(JNICALL* SetDoubleArrayRegion)(JNIEnv*, jdoubleArray, jsize, jsize, const jdouble*);

    jint(JNICALL* RegisterNatives)(JNIEnv*, jclass, const JNINativeMethod*, jint);
    jint(JNICALL* UnregisterNatives)(JNIEnv*, jclass);
    jint(JNICALL* MonitorEnter)(JNIEnv*, jobject);
    jint(JNICALL* MonitorExit)(JNIEnv*, jobject);
    jint(JNICALL* GetJavaVM)(JNIEnv*, JavaVM**);
    void(JNICALL* GetStringRegion)(JNIEnv*, jstring, jsize, jsize, jchar*);
    void(JNICALL* GetStringUTFRegion)(JNIEnv*, jstring, jsize, jsize, char*);
    // Until the matching release, the thread must not block or make other JNI calls, since the VM
    // may hold off garbage collection meanwhile.
    void*(JNICALL* GetPrimitiveArrayCritical)(JNIEnv*, jarray, jboolean*);
    void(JNICALL* ReleasePrimitiveArrayCritical)(JNIEnv*, jarray, void*, jint);
    const jchar*(JNICALL* GetStringCritical)(JNIEnv*, jstring, jboolean*);
    void(JNICALL* ReleaseStringCritical)(JNIEnv*, jstring, const jchar*);
    jweak(JNICALL* NewWeakGlobalRef)(JNIEnv*, jobject);
    void(JNICALL* DeleteWeakGlobalRef)(JNIEnv*, jweak);
    jboolean(JNICALL* ExceptionCheck)(JNIEnv*);
    // The buffer refers to the caller's memory without owning it, so that memory must outlive the
    // Java object's use of it.
    jobject(JNICALL* NewDirectByteBuffer)(JNIEnv*, void*, jlong);
    void*(JNICALL* GetDirectBufferAddress)(JNIEnv*, jobject);
    jlong(JNICALL* GetDirectBufferCapacity)(JNIEnv*, jobject);
    jobjectRefType(JNICALL* GetObjectRefType)(JNIEnv*, jobject);
    // Slot 233, added with Java 9. The table of an older runtime ends before it, so check
    // GetVersion before reading this entry.
    jobject(JNICALL* GetModule)(JNIEnv*, jclass);
};

// Laid out by slot like the table above, but with three reserved pointers, so DestroyJavaVM is
// slot 3 and GetEnv slot 6.
struct JNIInvokeInterface_ {
    void* reserved0;
    void* reserved1;
    void* reserved2;
    jint(JNICALL* DestroyJavaVM)(JavaVM*);
    // The void** receives the thread's JNIEnv*, and the last argument is a JavaVMAttachArgs* or
    // null for defaults. A native thread attached this way has to detach before it ends.
    jint(JNICALL* AttachCurrentThread)(JavaVM*, void**, void*);
    jint(JNICALL* DetachCurrentThread)(JavaVM*);
    // Does not attach: on a thread unknown to the VM it gives JNI_EDETACHED and a null env.
    jint(JNICALL* GetEnv)(JavaVM*, void**, jint);
    jint(JNICALL* AttachCurrentThreadAsDaemon)(JavaVM*, void**, void*);
};

typedef struct JavaVMOption {
    char* optionString;
    // Null for ordinary text options. For hook options such as "vfprintf" and "exit" it holds the
    // function pointer, whose calling convention must match the hook types below.
    void* extraInfo;
} JavaVMOption;

// The caller fills this before creating the VM, and options must point to nOptions entries.
// Padding belongs to the layout: the record is 16 bytes with 4-byte pointers and 24 with 8-byte
// ones.
typedef struct JavaVMInitArgs {
    jint version;
    jint nOptions;
    JavaVMOption* options;
    // With JNI_FALSE an option the VM does not know makes creation fail; with JNI_TRUE, unknown
    // options starting with -X or an underscore are skipped.
    jboolean ignoreUnrecognized;
} JavaVMInitArgs;

typedef struct JavaVMAttachArgs {
    jint version;
    char* name;
    jobject group;
} JavaVMAttachArgs;

// The two exports of the runtime's VM library, as the launcher looks them up.
typedef jint(JNICALL* GetDefaultJavaVMInitArgsProc)(void* args);
// env is declared void** but receives a JNIEnv*, and args points to a JavaVMInitArgs. On success
// the calling thread is already attached, so the returned env can be used there at once.
typedef jint(JNICALL* CreateJavaVMProc)(JavaVM** vm, void** env, void* args);

// The hook that the "vfprintf" option of the invocation interface installs: the VM prints
// through it instead of to its standard error stream.
typedef jint(JNICALL* VmPrintHook)(void* stream, const char* format, va_list args);
// The hook that the "exit" option installs: called with the status before the VM ends the process.
typedef void(JNICALL* VmExitHook)(jint status);

#undef QJNI_CALLS
#undef QJNI_NONVIRTUAL_CALLS

#ifdef __cplusplus
}
#endif
