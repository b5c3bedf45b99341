// The JNIEnv functions of the Windows half. Each packs its arguments into a request of its own
// slot number (the call forms of a method all travel as the jvalue-array form) and unpacks the
// reply. Functions the bridge does not carry end the process with their slot number, so that a
// test that reaches one fails loudly instead of going on with garbage.
#include <stdio.h>
#include <stdlib.h>

#include "bridge.h"

// Every use gives the JNI function's own name, so the number a request carries comes from the same
// name that BridgeEnvTable uses to fill the table member.
#define SLOT BRIDGE_SLOT

// Guards methods and methodCapacity, which the threads share. BridgeEnvTable initializes it, so no
// method may be looked up before the table has been asked for.
static CRITICAL_SECTION methodLock;
// Indexed by the method's entry number on the Linux side, with null for an entry not seen yet. It
// holds pointers and not the records themselves, because a jmethodID is the address of a record:
// growing the array moves the pointers but leaves the records where they are.
static BridgeMethod** methods;
static uint32_t methodCapacity;

// Gives the one record of a Linux table entry, making it at the first lookup. Entry 0 stands for a
// failed lookup and gives null, which becomes the null jmethodID that JNI callers test for. The
// descriptor is parsed only when the record is made; a later lookup of the same index returns the
// same address and ignores its signature argument.
BridgeMethod* BridgeMethodFor(uint32_t index, const char* signature) {
    if (index == 0) return 0;
    EnterCriticalSection(&methodLock);
    if (index >= methodCapacity) {
        // Capacity doubles until the index fits: with 256 slots and index 700 it goes 256, 512,
        // 1024. The test is <= because an index equal to the capacity is still one past the end.
        uint32_t capacity = methodCapacity ? methodCapacity : 256;
        while (capacity <= index) capacity *= 2;
        BridgeMethod** grown = (BridgeMethod**)realloc(methods, capacity * sizeof(BridgeMethod*));
        if (!grown) BridgeFatal("out of memory");
        // realloc leaves the added part undefined, and a null slot is what marks an entry as not
        // seen. Growing from 256 to 1024 clears the last 768 pointers and keeps the first 256.
        memset(grown + methodCapacity, 0, (capacity - methodCapacity) * sizeof(BridgeMethod*));
        methods = grown;
        methodCapacity = capacity;
    }
    BridgeMethod* m = methods[index];
    if (!m) {
        m = (BridgeMethod*)calloc(1, sizeof(BridgeMethod));
        if (!m) BridgeFatal("out of memory");
        m->index = index;
        // A negative parameterCount is stored as it is; ValuesFromList and CallMethod both take it
        // as no parameters.
        m->parameterCount = WireParseSignature(signature, m->kinds, BRIDGE_MAX_ARGS, &m->result);
        methods[index] = m;
    }
    // The record is complete before the lock is released and is not written again, so the call
    // functions read it without the lock.
    LeaveCriticalSection(&methodLock);
    return m;
}

// A jobject on this side is a 32-bit handle in pointer form, not an address to follow. Null
// travels as handle 0.
static void PutObject(WireBuffer* b, jobject o) { WirePutU32(b, BridgeHandle(o)); }

// Only the low 32 bits of the reply's value count, and a value of 0 comes out as null.
static jobject ObjectReply(JNIEnv* env) { return BridgeObject(BridgeExchange(env)); }

// Copies the 64 reply bits over the union, so that the caller picks the result by reading the
// member of its type. Windows targets are little-endian, so a narrow member sees the low bytes: a
// value of 0x41 read through .c is 'A', and a float is taken from the low four bytes without
// conversion.
static jvalue ValueReply(JNIEnv* env) {
    uint64_t bits = BridgeExchange(env);
    jvalue v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- classes, exceptions, references -------------------------------------------------------

static jint JNICALL GetVersion(JNIEnv* env) {
    BridgeRequest(env, SLOT(GetVersion));
    return (jint)BridgeExchange(env);
}

static jclass JNICALL DefineClass(JNIEnv* env, const char* name, jobject loader, const jbyte* buf, jsize len) {
    // BridgeRequest restarts the connection's single out buffer. From here to the exchange no
    // other JNI function may be called on this environment, or the half-built request would be
    // overwritten. The same holds for every function below that packs a request.
    WireBuffer* b = BridgeRequest(env, SLOT(DefineClass));
    WirePutText(b, name);
    PutObject(b, loader);
    // A null buffer or a length of zero or less is sent as an empty blob, so nothing is read
    // through buf in those cases.
    WirePutBlob(b, buf, len > 0 && buf ? (uint32_t)len : 0);
    return ObjectReply(env);
}

static jclass JNICALL FindClass(JNIEnv* env, const char* name) {
    WireBuffer* b = BridgeRequest(env, SLOT(FindClass));
    WirePutText(b, name);
    return ObjectReply(env);
}

// The functions of one or two references that give a reference, a number or nothing.
#define ONE_OBJECT(R, Name, Reply)                    \
    static R JNICALL Name(JNIEnv* env, jobject a) {   \
        PutObject(BridgeRequest(env, SLOT(Name)), a); \
        return (R)Reply(env);                         \
    }
// The handles go out in parameter order, which matters for a function like IsAssignableFrom, where
// swapping them asks a different question.
#define TWO_OBJECTS(R, Name, Reply)                            \
    static R JNICALL Name(JNIEnv* env, jobject a, jobject b) { \
        WireBuffer* w = BridgeRequest(env, SLOT(Name));        \
        PutObject(w, a);                                       \
        PutObject(w, b);                                       \
        return (R)Reply(env);                                  \
    }
// R may be void here: C++ lets a void function return an expression cast to void, so
// ExceptionDescribe can share the macro.
#define NONE_OBJECT(R, Name, Reply)      \
    static R JNICALL Name(JNIEnv* env) { \
        BridgeRequest(env, SLOT(Name));  \
        return (R)Reply(env);            \
    }

// The last argument picks how the reply is read: ObjectReply turns it into a handle,
// BridgeExchange leaves a number for the cast. ExceptionDescribe has nothing to return but still
// waits, so texts that arrive ahead of its reply have been passed to the print hook when it
// returns. GetArrayLength is also called directly by the array functions further down.
ONE_OBJECT(jclass, GetSuperclass, ObjectReply)
TWO_OBJECTS(jboolean, IsAssignableFrom, BridgeExchange)
ONE_OBJECT(jint, Throw, BridgeExchange)
NONE_OBJECT(void, ExceptionDescribe, BridgeExchange)
ONE_OBJECT(jobject, PopLocalFrame, ObjectReply)
ONE_OBJECT(jobject, NewGlobalRef, ObjectReply)
TWO_OBJECTS(jboolean, IsSameObject, BridgeExchange)
ONE_OBJECT(jobject, NewLocalRef, ObjectReply)
ONE_OBJECT(jobject, AllocObject, ObjectReply)
ONE_OBJECT(jclass, GetObjectClass, ObjectReply)
TWO_OBJECTS(jboolean, IsInstanceOf, BridgeExchange)
ONE_OBJECT(jsize, GetStringLength, BridgeExchange)
ONE_OBJECT(jsize, GetStringUTFLength, BridgeExchange)
ONE_OBJECT(jsize, GetArrayLength, BridgeExchange)
ONE_OBJECT(jint, UnregisterNatives, BridgeExchange)
ONE_OBJECT(jint, MonitorEnter, BridgeExchange)
ONE_OBJECT(jint, MonitorExit, BridgeExchange)
ONE_OBJECT(jweak, NewWeakGlobalRef, ObjectReply)
ONE_OBJECT(jobjectRefType, GetObjectRefType, BridgeExchange)
ONE_OBJECT(jobject, GetModule, ObjectReply)

static int ExceptionKnown(JNIEnv* env) { return ((BridgeEnv*)env)->connection->exception; }

// Answers from the connection's remembered state when that is 1 or 2 and asks the Linux side only
// when it is 0. The reply to that question also refreshes the state. After a posted SetIntField,
// for example, the first ExceptionCheck makes a round trip and a second one right after it is
// answered here.
static jboolean JNICALL ExceptionCheck(JNIEnv* env) {
    int known = ExceptionKnown(env);
    if (known) return known == 2 ? JNI_TRUE : JNI_FALSE;
    BridgeRequest(env, SLOT(ExceptionCheck));
    return (jboolean)BridgeExchange(env);
}

static jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
    // Only "none pending" can be answered here. In the pending state the throwable's handle must
    // still be fetched, and in the unknown state the reply settles both questions.
    if (ExceptionKnown(env) == 1) return 0;
    BridgeRequest(env, SLOT(ExceptionOccurred));
    return ObjectReply(env);
}

static void JNICALL ExceptionClear(JNIEnv* env) {
    // With nothing pending there is nothing to clear, so the common defensive call costs no
    // traffic. Both other states send the request.
    if (ExceptionKnown(env) == 1) return;
    BridgeRequest(env, SLOT(ExceptionClear));
    // BridgePost sets the state to unknown, so the 1 has to be stored after it. In the opposite
    // order the next ExceptionCheck would make a needless round trip.
    BridgePost(env);
    ((BridgeEnv*)env)->connection->exception = 1;
}

// The deletions give nothing and run no Java code: posted.
#define DELETION(Name)                                 \
    static void JNICALL Name(JNIEnv* env, jobject a) { \
        PutObject(BridgeRequest(env, SLOT(Name)), a);  \
        BridgePost(env);                               \
    }
// Being posted, a deletion also resets the exception state to unknown, even when it was known
// before. An ExceptionCheck that follows one therefore goes to the Linux side. A null reference is
// not filtered out but sent as handle 0.
DELETION(DeleteGlobalRef)
DELETION(DeleteLocalRef)
DELETION(DeleteWeakGlobalRef)

static jint JNICALL ThrowNew(JNIEnv* env, jclass c, const char* message) {
    // This waits for its reply, unlike the deletions: the caller needs the status, and the reply's
    // exception byte lets the ExceptionCheck that usually follows be answered on this side.
    WireBuffer* b = BridgeRequest(env, SLOT(ThrowNew));
    PutObject(b, c);
    WirePutText(b, message);
    return (jint)BridgeExchange(env);
}

// Ends this process directly: no request goes to the VM and BridgeExitHook is not run. A null
// message prints as an empty text.
static void JNICALL FatalError(JNIEnv*, const char* message) {
    fprintf(stderr, "FATAL ERROR in native method: %s\n", message ? message : "");
    fflush(stderr);
    ExitProcess(134);
}

static jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
    // The capacity is not checked here; a negative one crosses as its 32-bit pattern.
    WirePutU32(BridgeRequest(env, SLOT(PushLocalFrame)), (uint32_t)capacity);
    return (jint)BridgeExchange(env);
}

static jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint capacity) {
    WirePutU32(BridgeRequest(env, SLOT(EnsureLocalCapacity)), (uint32_t)capacity);
    return (jint)BridgeExchange(env);
}

// ---- methods and fields ------------------------------------------------------------------------

static jmethodID MethodLookup(JNIEnv* env, uint32_t op, jclass c, const char* name, const char* sig) {
    // The name and descriptor go out as texts, and the reply is the method's entry number in the
    // Linux table, with 0 for not found. The descriptor is then used a second time on this side,
    // to learn how the arguments of later calls are laid out.
    WireBuffer* b = BridgeRequest(env, op);
    PutObject(b, c);
    WirePutText(b, name);
    WirePutText(b, sig);
    uint32_t index = (uint32_t)BridgeExchange(env);
    return (jmethodID)BridgeMethodFor(index, sig);
}
static jmethodID JNICALL GetMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return MethodLookup(env, SLOT(GetMethodID), c, name, sig);
}
static jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return MethodLookup(env, SLOT(GetStaticMethodID), c, name, sig);
}

static jfieldID FieldLookup(JNIEnv* env, uint32_t op, jclass c, const char* name, const char* sig) {
    WireBuffer* b = BridgeRequest(env, op);
    PutObject(b, c);
    WirePutText(b, name);
    WirePutText(b, sig);
    // A jfieldID is the bare entry number in pointer form. It needs no record like a method's,
    // because the type in the accessor's name already tells how to read or write the value. Entry
    // 0 becomes the null jfieldID.
    return (jfieldID)(uintptr_t)(uint32_t)BridgeExchange(env);
}
static jfieldID JNICALL GetFieldID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return FieldLookup(env, SLOT(GetFieldID), c, name, sig);
}
static jfieldID JNICALL GetStaticFieldID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return FieldLookup(env, SLOT(GetStaticFieldID), c, name, sig);
}

// Reads the arguments of a variadic or va_list call, promoted as C promotes them, into jvalues.
static void ValuesFromList(BridgeMethod* m, va_list ap, jvalue* out) {
    // The record's kinds are the only guide to what lies in the list, so each read must use the
    // promoted type. For "(BFJ)V" that is an int, a double and a jlong; a read of the wrong width
    // would misplace the arguments after it wherever they lie packed on the stack. A null method
    // reads nothing and leaves out unset.
    for (int i = 0; m && i < m->parameterCount; i++) {
        // The narrow members cover only part of the union, so the rest is cleared first to leave
        // no undefined bytes in it.
        memset(&out[i], 0, sizeof(jvalue));
        switch (m->kinds[i]) {
            case 'Z':
                out[i].z = (jboolean)va_arg(ap, int);
                break;
            case 'B':
                out[i].b = (jbyte)va_arg(ap, int);
                break;
            case 'C':
                out[i].c = (jchar)va_arg(ap, int);
                break;
            case 'S':
                out[i].s = (jshort)va_arg(ap, int);
                break;
            case 'I':
                out[i].i = va_arg(ap, jint);
                break;
            case 'J':
                out[i].j = va_arg(ap, jlong);
                break;
            case 'F':
                // C passes a float through "..." as a double, so it is read at eight bytes and
                // narrowed back.
                out[i].f = (jfloat)va_arg(ap, double);
                break;
            case 'D':
                out[i].d = va_arg(ap, double);
                break;
            default:
                // Any kind not listed above is read as a reference.
                out[i].l = va_arg(ap, jobject);
                break;
        }
    }
}

// Sends a method call of the jvalue form: the object or class, the class for a non-virtual call,
// the method's table entry and one 64-bit value per parameter.
static jvalue CallMethod(JNIEnv* env, uint32_t op, jobject target, jclass cls, int withClass, jmethodID mid,
                         const jvalue* args) {
    // The cast holds only for an ID that came from MethodLookup. A null ID is accepted: it is sent
    // as entry 0 with a count of 0, and args is then not touched.
    BridgeMethod* m = (BridgeMethod*)mid;
    WireBuffer* b = BridgeRequest(env, op);
    PutObject(b, target);
    // A flag decides this and not a test of cls, so a non-virtual call keeps its class word in the
    // request even when the class is null. The fields after it then stay where the reader of that
    // operation expects them.
    if (withClass) PutObject(b, cls);
    WirePutU32(b, m ? m->index : 0);
    int count = m && m->parameterCount > 0 ? m->parameterCount : 0;
    WirePutU32(b, (uint32_t)count);
    for (int i = 0; i < count; i++) {
        // Each parameter takes one 64-bit word whatever its type. A virtual call on handle 5 of
        // method 37 with descriptor "(IZ)V" and arguments -1 and true puts, after the operation
        // number, the u32 values 5, 37 and 2, then the u64 values 0xFFFFFFFFFFFFFFFF and 1.
        uint64_t bits = 0;
        if (m->kinds[i] == 'L') {
            bits = BridgeHandle(args[i].l);
        } else {
            // The signed integer kinds are widened through int64_t so that the full word has the
            // same value: a byte of -1 becomes all ones. jboolean and jchar are unsigned and are
            // widened with zeros.
            switch (m->kinds[i]) {
                case 'Z':
                    bits = args[i].z;
                    break;
                case 'B':
                    bits = (uint64_t)(int64_t)args[i].b;
                    break;
                case 'C':
                    bits = args[i].c;
                    break;
                case 'S':
                    bits = (uint64_t)(int64_t)args[i].s;
                    break;
                case 'I':
                    bits = (uint64_t)(int64_t)args[i].i;
                    break;
                case 'F':
                    // The float's own bits are copied, not its value converted. 1.0f travels as
                    // 0x000000003F800000, its upper half zero from the initialization above.
                    memcpy(&bits, &args[i].f, 4);
                    break;
                default:
                    // The two eight-byte kinds, J and D, fill the whole word.
                    memcpy(&bits, &args[i], 8);
                    break;
            }
        }
        WirePutU64(b, bits);
    }
    // While this waits, the Linux side may call a registered native on this same thread, and that
    // native may make JNI calls through the same two buffers. That works because the request has
    // already been sent and only locals are used from here on.
    jvalue v = ValueReply(env);
    // A reference comes back as a handle in the 64-bit word, so it is rebuilt through BridgeObject
    // and not taken as the raw pointer member. The other kinds are read by the caller from the
    // member of their type.
    if (m && m->result == 'L') v.l = BridgeObject(v.j);
    return v;
}

// The three call forms of one result type, for virtual, non-virtual and static calls.
#define CALLS(R, Type, field)                                                                                        \
    static R JNICALL Call##Type##MethodA(JNIEnv* env, jobject o, jmethodID m, const jvalue* a) {                     \
        return (R)CallMethod(env, SLOT(Call##Type##MethodA), o, 0, 0, m, a).field;                                   \
    }                                                                                                                \
    static R JNICALL Call##Type##MethodV(JNIEnv* env, jobject o, jmethodID m, va_list ap) {                          \
        jvalue a[BRIDGE_MAX_ARGS];                                                                                   \
        ValuesFromList((BridgeMethod*)m, ap, a);                                                                     \
        return Call##Type##MethodA(env, o, m, a);                                                                    \
    }                                                                                                                \
    static R __cdecl Call##Type##Method(JNIEnv* env, jobject o, jmethodID m, ...) {                                  \
        va_list ap;                                                                                                  \
        va_start(ap, m);                                                                                             \
        R r = Call##Type##MethodV(env, o, m, ap);                                                                    \
        va_end(ap);                                                                                                  \
        return r;                                                                                                    \
    }                                                                                                                \
    static R JNICALL CallNonvirtual##Type##MethodA(JNIEnv* env, jobject o, jclass c, jmethodID m, const jvalue* a) { \
        return (R)CallMethod(env, SLOT(CallNonvirtual##Type##MethodA), o, c, 1, m, a).field;                         \
    }                                                                                                                \
    static R JNICALL CallNonvirtual##Type##MethodV(JNIEnv* env, jobject o, jclass c, jmethodID m, va_list ap) {      \
        jvalue a[BRIDGE_MAX_ARGS];                                                                                   \
        ValuesFromList((BridgeMethod*)m, ap, a);                                                                     \
        return CallNonvirtual##Type##MethodA(env, o, c, m, a);                                                       \
    }                                                                                                                \
    static R __cdecl CallNonvirtual##Type##Method(JNIEnv* env, jobject o, jclass c, jmethodID m, ...) {              \
        va_list ap;                                                                                                  \
        va_start(ap, m);                                                                                             \
        R r = CallNonvirtual##Type##MethodV(env, o, c, m, ap);                                                       \
        va_end(ap);                                                                                                  \
        return r;                                                                                                    \
    }                                                                                                                \
    static R JNICALL CallStatic##Type##MethodA(JNIEnv* env, jclass c, jmethodID m, const jvalue* a) {                \
        return (R)CallMethod(env, SLOT(CallStatic##Type##MethodA), c, 0, 0, m, a).field;                             \
    }                                                                                                                \
    static R JNICALL CallStatic##Type##MethodV(JNIEnv* env, jclass c, jmethodID m, va_list ap) {                     \
        jvalue a[BRIDGE_MAX_ARGS];                                                                                   \
        ValuesFromList((BridgeMethod*)m, ap, a);                                                                     \
        return CallStatic##Type##MethodA(env, c, m, a);                                                              \
    }                                                                                                                \
    static R __cdecl CallStatic##Type##Method(JNIEnv* env, jclass c, jmethodID m, ...) {                             \
        va_list ap;                                                                                                  \
        va_start(ap, m);                                                                                             \
        R r = CallStatic##Type##MethodV(env, c, m, ap);                                                              \
        va_end(ap);                                                                                                  \
        return r;                                                                                                    \
    }

// Each line makes nine functions, three call forms for each of virtual, non-virtual and static.
// With CALLS(jint, Int, i), CallIntMethod starts the list, CallIntMethodV turns it into jvalues,
// and CallIntMethodA sends them and reads .i from the result. Only the A forms send requests, so a
// change to how calls travel belongs in CallMethod. The third argument must name the jvalue member
// that matches the type.
CALLS(jobject, Object, l)
CALLS(jboolean, Boolean, z)
CALLS(jbyte, Byte, b)
CALLS(jchar, Char, c)
CALLS(jshort, Short, s)
CALLS(jint, Int, i)
CALLS(jlong, Long, j)
CALLS(jfloat, Float, f)
CALLS(jdouble, Double, d)

static void JNICALL CallVoidMethodA(JNIEnv* env, jobject o, jmethodID m, const jvalue* a) {
    // The void calls are written out because CALLS reads a jvalue member, and void has none. The
    // reply is still awaited: the method runs Java code, which can call back into natives here and
    // can leave an exception pending.
    CallMethod(env, SLOT(CallVoidMethodA), o, 0, 0, m, a);
}
static void JNICALL CallVoidMethodV(JNIEnv* env, jobject o, jmethodID m, va_list ap) {
    // This size matches the limit given to WireParseSignature, so the parameters in a method's
    // record have room here.
    jvalue a[BRIDGE_MAX_ARGS];
    ValuesFromList((BridgeMethod*)m, ap, a);
    CallVoidMethodA(env, o, m, a);
}
static void __cdecl CallVoidMethod(JNIEnv* env, jobject o, jmethodID m, ...) {
    va_list ap;
    va_start(ap, m);
    CallVoidMethodV(env, o, m, ap);
    va_end(ap);
}
static void JNICALL CallNonvirtualVoidMethodA(JNIEnv* env, jobject o, jclass c, jmethodID m, const jvalue* a) {
    // The 1 makes CallMethod send the class word after the object; the virtual and static forms
    // pass 0 and leave it out.
    CallMethod(env, SLOT(CallNonvirtualVoidMethodA), o, c, 1, m, a);
}
static void JNICALL CallNonvirtualVoidMethodV(JNIEnv* env, jobject o, jclass c, jmethodID m, va_list ap) {
    jvalue a[BRIDGE_MAX_ARGS];
    ValuesFromList((BridgeMethod*)m, ap, a);
    CallNonvirtualVoidMethodA(env, o, c, m, a);
}
static void __cdecl CallNonvirtualVoidMethod(JNIEnv* env, jobject o, jclass c, jmethodID m, ...) {
    va_list ap;
    va_start(ap, m);
    CallNonvirtualVoidMethodV(env, o, c, m, ap);
    va_end(ap);
}
static void JNICALL CallStaticVoidMethodA(JNIEnv* env, jclass c, jmethodID m, const jvalue* a) {
    // For a static call the class takes the place of the target object, and no second class word
    // follows.
    CallMethod(env, SLOT(CallStaticVoidMethodA), c, 0, 0, m, a);
}
static void JNICALL CallStaticVoidMethodV(JNIEnv* env, jclass c, jmethodID m, va_list ap) {
    jvalue a[BRIDGE_MAX_ARGS];
    ValuesFromList((BridgeMethod*)m, ap, a);
    CallStaticVoidMethodA(env, c, m, a);
}
static void __cdecl CallStaticVoidMethod(JNIEnv* env, jclass c, jmethodID m, ...) {
    va_list ap;
    va_start(ap, m);
    CallStaticVoidMethodV(env, c, m, ap);
    va_end(ap);
}

static jobject JNICALL NewObjectA(JNIEnv* env, jclass c, jmethodID m, const jvalue* a) {
    jvalue v = CallMethod(env, SLOT(NewObjectA), c, 0, 0, m, a);
    // A constructor's descriptor, such as "(I)V", ends in V, so CallMethod does not convert the
    // result to a reference. The new object's handle is therefore taken from the raw 64-bit value
    // here.
    return BridgeObject(v.j);
}
static jobject JNICALL NewObjectV(JNIEnv* env, jclass c, jmethodID m, va_list ap) {
    jvalue a[BRIDGE_MAX_ARGS];
    ValuesFromList((BridgeMethod*)m, ap, a);
    return NewObjectA(env, c, m, a);
}
static jobject __cdecl NewObject(JNIEnv* env, jclass c, jmethodID m, ...) {
    va_list ap;
    va_start(ap, m);
    // The result is held in a local so that va_end runs before the return.
    jobject r = NewObjectV(env, c, m, ap);
    va_end(ap);
    return r;
}

// Field access of one type, instance and static: the target, the field's entry, the value.
#define FIELDS(R, Type, field)                                                               \
    static R JNICALL Get##Type##Field(JNIEnv* env, jobject o, jfieldID f) {                  \
        WireBuffer* b = BridgeRequest(env, SLOT(Get##Type##Field));                          \
        PutObject(b, o);                                                                     \
        WirePutU32(b, (uint32_t)(uintptr_t)f);                                               \
        return ValueReply(env).field;                                                        \
    }                                                                                        \
    static R JNICALL GetStatic##Type##Field(JNIEnv* env, jclass c, jfieldID f) {             \
        WireBuffer* b = BridgeRequest(env, SLOT(GetStatic##Type##Field));                    \
        PutObject(b, c);                                                                     \
        WirePutU32(b, (uint32_t)(uintptr_t)f);                                               \
        return ValueReply(env).field;                                                        \
    }                                                                                        \
    static void JNICALL Set##Type##Field(JNIEnv* env, jobject o, jfieldID f, R value) {      \
        WireBuffer* b = BridgeRequest(env, SLOT(Set##Type##Field));                          \
        PutObject(b, o);                                                                     \
        WirePutU32(b, (uint32_t)(uintptr_t)f);                                               \
        jvalue v;                                                                            \
        memset(&v, 0, sizeof v);                                                             \
        v.field = value;                                                                     \
        WirePut(b, &v, 8);                                                                   \
        BridgePost(env);                                                                     \
    }                                                                                        \
    static void JNICALL SetStatic##Type##Field(JNIEnv* env, jclass c, jfieldID f, R value) { \
        WireBuffer* b = BridgeRequest(env, SLOT(SetStatic##Type##Field));                    \
        PutObject(b, c);                                                                     \
        WirePutU32(b, (uint32_t)(uintptr_t)f);                                               \
        jvalue v;                                                                            \
        memset(&v, 0, sizeof v);                                                             \
        v.field = value;                                                                     \
        WirePut(b, &v, 8);                                                                   \
        BridgePost(env);                                                                     \
    }

// Getters wait for a reply; setters are posted and leave the exception state unknown. A setter
// clears a jvalue, stores the value in its member and sends all eight bytes, so the request has
// one size for every type. Unlike an argument in CallMethod, a negative narrow value is not
// widened: a byte of -1 goes out as FF followed by seven zero bytes, and only the bytes of the
// member carry meaning.
FIELDS(jboolean, Boolean, z)
FIELDS(jbyte, Byte, b)
FIELDS(jchar, Char, c)
FIELDS(jshort, Short, s)
FIELDS(jint, Int, i)
FIELDS(jlong, Long, j)
FIELDS(jfloat, Float, f)
FIELDS(jdouble, Double, d)

static jobject JNICALL GetObjectField(JNIEnv* env, jobject o, jfieldID f) {
    WireBuffer* b = BridgeRequest(env, SLOT(GetObjectField));
    PutObject(b, o);
    WirePutU32(b, (uint32_t)(uintptr_t)f);
    // Reference fields stand apart from FIELDS because their value has to pass through
    // BridgeObject and BridgeHandle and cannot be read straight from a union member.
    return ObjectReply(env);
}
static jobject JNICALL GetStaticObjectField(JNIEnv* env, jclass c, jfieldID f) {
    WireBuffer* b = BridgeRequest(env, SLOT(GetStaticObjectField));
    PutObject(b, c);
    WirePutU32(b, (uint32_t)(uintptr_t)f);
    return ObjectReply(env);
}
static void JNICALL SetObjectField(JNIEnv* env, jobject o, jfieldID f, jobject value) {
    WireBuffer* b = BridgeRequest(env, SLOT(SetObjectField));
    PutObject(b, o);
    WirePutU32(b, (uint32_t)(uintptr_t)f);
    // The handle is sent as 64 bits, wider than it needs, so this request has the same layout as
    // the primitive setters: target, field entry, eight-byte value.
    WirePutU64(b, BridgeHandle(value));
    BridgePost(env);
}
static void JNICALL SetStaticObjectField(JNIEnv* env, jclass c, jfieldID f, jobject value) {
    WireBuffer* b = BridgeRequest(env, SLOT(SetStaticObjectField));
    PutObject(b, c);
    WirePutU32(b, (uint32_t)(uintptr_t)f);
    WirePutU64(b, BridgeHandle(value));
    BridgePost(env);
}

// ---- strings -----------------------------------------------------------------------------------

static jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize len) {
    WireBuffer* b = BridgeRequest(env, SLOT(NewString));
    // The character count goes separately from the blob and just as the caller gave it. A negative
    // count, or a null pointer with a positive one, thus still reaches the other side, though the
    // blob is then empty.
    WirePutU32(b, (uint32_t)len);
    // The blob is measured in bytes, two for each jchar, so three characters make a blob of 6.
    WirePutBlob(b, chars, len > 0 && chars ? (uint32_t)len * 2 : 0);
    return ObjectReply(env);
}

static jstring JNICALL NewStringUTF(JNIEnv* env, const char* text) {
    WirePutText(BridgeRequest(env, SLOT(NewStringUTF)), text);
    return ObjectReply(env);
}

// A copy of the reply's blob with `extra` zero bytes after it, on the heap; the caller frees it.
static void* BlobCopy(JNIEnv* env, uint32_t extra, uint32_t* count) {
    uint32_t n = 0;
    // The blob is read from the connection's in buffer, which the next frame received refills. It
    // must be copied before this thread makes another request.
    const unsigned char* blob = BridgeReplyBlob(env, &n);
    // calloc supplies the terminator, since the extra bytes after the blob stay zero. Three jchars
    // with extra 2 give 8 bytes, the last two a NUL jchar. An empty string still gets a block of
    // its own, so null from here means that memory ran out.
    unsigned char* copy = (unsigned char*)calloc(1, n + extra);
    if (!copy) return 0;
    if (n) memcpy(copy, blob, n);
    if (count) *count = n;
    return copy;
}

// The characters come back as a NUL-terminated copy, as the VM hands them.
static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    PutObject(BridgeRequest(env, SLOT(GetStringChars)), s);
    // Any value but 0 means there are no characters to give; isCopy is then left as it was.
    if (BridgeExchange(env) != 0) return 0;
    if (isCopy) *isCopy = JNI_TRUE;
    return (const jchar*)BlobCopy(env, 2, 0);
}
// The copy belongs to this side alone, so releasing it only frees memory and sends nothing. The
// pointer must be the very one that GetStringChars returned.
static void JNICALL ReleaseStringChars(JNIEnv*, jstring, const jchar* chars) { free((void*)chars); }

static const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    PutObject(BridgeRequest(env, SLOT(GetStringUTFChars)), s);
    if (BridgeExchange(env) != 0) return 0;
    if (isCopy) *isCopy = JNI_TRUE;
    // One extra byte is enough here, because this text is made of single bytes.
    return (const char*)BlobCopy(env, 1, 0);
}
static void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char* chars) { free((void*)chars); }

static void JNICALL GetStringRegion(JNIEnv* env, jstring s, jsize start, jsize len, jchar* buf) {
    WireBuffer* b = BridgeRequest(env, SLOT(GetStringRegion));
    PutObject(b, s);
    WirePutU32(b, (uint32_t)start);
    WirePutU32(b, (uint32_t)len);
    // The value of the reply is not used. A range that the VM rejects shows as a pending
    // exception, which the reply has recorded for the next ExceptionCheck.
    BridgeExchange(env);
    uint32_t n = 0;
    const unsigned char* blob = BridgeReplyBlob(env, &n);
    // The blob is copied only if it fits what the caller asked for: with len 3, up to 6 bytes are
    // accepted and a larger blob is dropped whole. A len of zero or less leaves buf untouched.
    if (blob && len > 0 && n <= (uint32_t)len * 2) memcpy(buf, blob, n);
}

static void JNICALL GetStringUTFRegion(JNIEnv* env, jstring s, jsize start, jsize len, char* buf) {
    WireBuffer* b = BridgeRequest(env, SLOT(GetStringUTFRegion));
    PutObject(b, s);
    WirePutU32(b, (uint32_t)start);
    WirePutU32(b, (uint32_t)len);
    BridgeExchange(env);
    uint32_t n = 0;
    const unsigned char* blob = BridgeReplyBlob(env, &n);
    // The caller sized the buffer with GetStringUTFLength; the blob holds exactly that and a NUL.
    if (blob && n) memcpy(buf, blob, n);
}

// Served by the same heap copy as GetStringChars and sent under that function's slot, so no
// critical section is entered on the caller's behalf.
static const jchar* JNICALL GetStringCritical(JNIEnv* env, jstring s, jboolean* isCopy) {
    return GetStringChars(env, s, isCopy);
}
static void JNICALL ReleaseStringCritical(JNIEnv*, jstring, const jchar* chars) { free((void*)chars); }

// ---- arrays ------------------------------------------------------------------------------------

static jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize len, jclass c, jobject init) {
    WireBuffer* b = BridgeRequest(env, SLOT(NewObjectArray));
    WirePutU32(b, (uint32_t)len);
    PutObject(b, c);
    PutObject(b, init);
    return ObjectReply(env);
}
static jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index) {
    WireBuffer* b = BridgeRequest(env, SLOT(GetObjectArrayElement));
    PutObject(b, a);
    WirePutU32(b, (uint32_t)index);
    return ObjectReply(env);
}
static void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index, jobject v) {
    WireBuffer* b = BridgeRequest(env, SLOT(SetObjectArrayElement));
    PutObject(b, a);
    WirePutU32(b, (uint32_t)index);
    PutObject(b, v);
    // Posted, so an index out of bounds or an element of the wrong type is not seen at this point.
    // The post leaves the exception state unknown, which makes the next ExceptionCheck ask and
    // find it.
    BridgePost(env);
}

// With QUORVEL_BRIDGE_TRACE in the environment, every bulk move of bytes to the Linux side (an
// array region, a direct buffer's bytes) is written to standard error with its size and its time
// on this side, so that a benchmark can tell the bridge's own cost from the launcher's.
static double TransferClock(void) {
    // The counter's frequency is fixed while the system runs, so it is asked for once and kept.
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Ticks become milliseconds: at 10,000,000 ticks a second, a span of 25,000 ticks is 2.5 ms.
    // The start of the count is arbitrary, so only the difference of two readings means something.
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

static void TraceTransfer(const char* what, uint32_t bytes, double began) {
    static int tracing = -1;
    // Looked up once and remembered, -1 meaning not looked up yet. The presence of the variable
    // counts and not its value, so setting it to 0 turns tracing on too.
    if (tracing < 0) tracing = getenv("QUORVEL_BRIDGE_TRACE") != 0;
    // Small moves are left out: 4095 bytes print nothing, 4096 bytes print a line.
    if (!tracing || bytes < 4096) return;
    // The caller took the starting time before it built its request. For an array region, which is
    // posted, the span covers packing and handing the bytes to the socket; for a direct buffer it
    // also covers the wait for the reply.
    fprintf(stderr, "bridge transfer: %s %u bytes %.3f ms\n", what, bytes, TransferClock() - began);
    fflush(stderr);
}

// The primitive arrays of one element type: creation, regions, and elements as a heap copy that
// the release writes back (unless JNI_ABORT) and frees (unless JNI_COMMIT).
#define ARRAYS(T, Type)                                                                                         \
    static T##Array JNICALL New##Type##Array(JNIEnv* env, jsize len) {                                          \
        WirePutU32(BridgeRequest(env, SLOT(New##Type##Array)), (uint32_t)len);                                  \
        return ObjectReply(env);                                                                                \
    }                                                                                                           \
    static void JNICALL Get##Type##ArrayRegion(JNIEnv* env, T##Array a, jsize start, jsize len, T* buf) {       \
        WireBuffer* b = BridgeRequest(env, SLOT(Get##Type##ArrayRegion));                                       \
        PutObject(b, a);                                                                                        \
        WirePutU32(b, (uint32_t)start);                                                                         \
        WirePutU32(b, (uint32_t)len);                                                                           \
        BridgeExchange(env);                                                                                    \
        uint32_t n = 0;                                                                                         \
        const unsigned char* blob = BridgeReplyBlob(env, &n);                                                   \
        if (blob && len > 0 && n <= (uint32_t)len * sizeof(T)) memcpy(buf, blob, n);                            \
    }                                                                                                           \
    static void JNICALL Set##Type##ArrayRegion(JNIEnv* env, T##Array a, jsize start, jsize len, const T* buf) { \
        double began = TransferClock();                                                                         \
        WireBuffer* b = BridgeRequest(env, SLOT(Set##Type##ArrayRegion));                                       \
        PutObject(b, a);                                                                                        \
        WirePutU32(b, (uint32_t)start);                                                                         \
        WirePutU32(b, (uint32_t)len);                                                                           \
        WirePutBlob(b, buf, len > 0 && buf ? (uint32_t)len * sizeof(T) : 0);                                    \
        BridgePost(env);                                                                                        \
        TraceTransfer("Set" #Type "ArrayRegion", len > 0 ? (uint32_t)len * sizeof(T) : 0, began);               \
    }                                                                                                           \
    static T* JNICALL Get##Type##ArrayElements(JNIEnv* env, T##Array a, jboolean* isCopy) {                     \
        jsize len = GetArrayLength(env, a);                                                                     \
        T* copy = (T*)calloc(len > 0 ? (size_t)len : 1, sizeof(T));                                             \
        if (!copy) return 0;                                                                                    \
        if (len > 0) Get##Type##ArrayRegion(env, a, 0, len, copy);                                              \
        if (isCopy) *isCopy = JNI_TRUE;                                                                         \
        return copy;                                                                                            \
    }                                                                                                           \
    static void JNICALL Release##Type##ArrayElements(JNIEnv* env, T##Array a, T* elems, jint mode) {            \
        if (!elems) return;                                                                                     \
        if (mode != JNI_ABORT) {                                                                                \
            jsize len = GetArrayLength(env, a);                                                                 \
            if (len > 0) Set##Type##ArrayRegion(env, a, 0, len, elems);                                         \
        }                                                                                                       \
        if (mode != JNI_COMMIT) free(elems);                                                                    \
    }

// GetIntArrayElements on three ints asks for the length, allocates 12 bytes and fills them through
// GetIntArrayRegion. An empty array still gets room for one element, so a null result is not
// mistaken for an empty array. Release with mode 0 asks for the length again, posts the 12 bytes
// and frees the copy. JNI_COMMIT posts and keeps it, so a later release must still free it;
// JNI_ABORT frees it with no traffic. Changes made in the copy are not visible to Java before a
// release that writes back.
ARRAYS(jboolean, Boolean)
ARRAYS(jbyte, Byte)
ARRAYS(jchar, Char)
ARRAYS(jshort, Short)
ARRAYS(jint, Int)
ARRAYS(jlong, Long)
ARRAYS(jfloat, Float)
ARRAYS(jdouble, Double)

// ---- natives, monitors, the VM -----------------------------------------------------------------

static jint JNICALL RegisterNatives(JNIEnv* env, jclass c, const JNINativeMethod* list, jint n) {
    WireBuffer* b = BridgeRequest(env, SLOT(RegisterNatives));
    PutObject(b, c);
    // A null list or a count of zero or less becomes an empty list, and the loop then reads
    // nothing.
    uint32_t count = n > 0 && list ? (uint32_t)n : 0;
    WirePutU32(b, count);
    for (uint32_t i = 0; i < count; i++) {
        WirePutText(b, list[i].name);
        WirePutText(b, list[i].signature);
        // The function's address in this process, which the Linux side can only keep as a number.
        // It comes back in a callback frame, where RunCallback calls it as it stands, so the DLL
        // that holds the native must stay loaded for as long as Java code can call the method.
        WirePutU64(b, (uint64_t)(uintptr_t)list[i].fnPtr);
    }
    return (jint)BridgeExchange(env);
}

// ---- direct buffers ----------------------------------------------------------------------------

// A direct buffer over a copy of the bytes on the Linux side, made there once (the bytes go out
// from where they lie, not through the frame buffer); null (as from a VM without direct buffers)
// when they cannot travel in one frame.
static jobject JNICALL NewDirectByteBuffer(JNIEnv* env, void* address, jlong capacity) {
    // The upper limit leaves 64 bytes of a frame for the fields ahead of the data, and it also
    // makes the narrowing to uint32_t below lossless. A null address is accepted only with
    // capacity 0.
    if (capacity < 0 || capacity > (jlong)(BRIDGE_MAX_FRAME - 64) || (!address && capacity)) return 0;
    double began = TransferClock();
    WireBuffer* b = BridgeRequest(env, SLOT(NewDirectByteBuffer));
    WirePutU32(b, (uint32_t)capacity);  // a blob whose bytes follow as the request's tail
    // The length has to be the last thing put in the buffer, because the bytes at address follow
    // it directly on the connection and anything put in between would be read as data. The call
    // returns only after the reply, by which time those bytes have been sent, so the caller may
    // then reuse the memory.
    jobject made = BridgeObject(BridgeExchangeWithTail(env, address, (uint32_t)capacity));
    TraceTransfer("NewDirectByteBuffer", (uint32_t)capacity, began);
    return made;
}

static jlong JNICALL GetDirectBufferCapacity(JNIEnv* env, jobject buffer) {
    PutObject(BridgeRequest(env, SLOT(GetDirectBufferCapacity)), buffer);
    // The full 64 bits are kept, so the -1 that JNI gives for an object that is not a direct
    // buffer arrives as -1.
    return (jlong)BridgeExchange(env);
}

// The Linux side's address means nothing here: no buffer of the bridge has a Windows address.
static void* JNICALL GetDirectBufferAddress(JNIEnv*, jobject) { return 0; }

static jint JNICALL GetJavaVM(JNIEnv*, JavaVM** vm) {
    // Answered on this side with the bridge's own JavaVM, without a request.
    if (!vm) return JNI_ERR;
    *vm = BridgeVm;
    return JNI_OK;
}

// ---- the table ---------------------------------------------------------------------------------

// A stand-in for each slot the bridge does not carry: names its slot and ends the process.
template <int N>
static void JNICALL Missing(void) {
    // A call through the table does not say which slot it used, so each slot gets its own instance
    // with its number compiled in. The instance declares none of the caller's arguments, which
    // does no harm because it does not return.
    fprintf(stderr, "jvm bridge: JNIEnv function in slot %d is not carried by the bridge\n", N);
    fflush(stderr);
    ExitProcess(121);
}

// Carries the slot numbers as a parameter pack. Fill needs them in rising order from 0, since it
// puts the instance at position i of the pack into slot i.
template <int... N>
struct MissingList {
    static void Fill(void** slots) {
        // The pack expands into one function address for each slot number. Only slots that are
        // still null receive theirs, so functions set earlier stay in place.
        void* all[] = {(void*)&Missing<N>...};
        for (unsigned i = 0; i < sizeof all / sizeof all[0]; i++)
            if (!slots[i]) slots[i] = all[i];
    }
};
// Builds the numbers 0 to K-1 by inheritance: MakeMissing<3> derives from <2, 2>, then <1, 1, 2>,
// then <0, 0, 1, 2>, which is MissingList<0, 1, 2>. Each slot adds one level, so the template
// depth grows with the size of the table.
template <int K, int... N>
struct MakeMissing : MakeMissing<K - 1, K - 1, N...> {};
// Ends the recursion at 0; without it K would go on into negative numbers.
template <int... N>
struct MakeMissing<0, N...> : MissingList<N...> {};

// One table shared by the environments of all threads. Being static it starts as zeros, and Fill
// depends on that to tell which slots were not set.
static JNINativeInterface_ table;
// Set as the last step, so that later calls return the finished table and do not initialize
// methodLock a second time.
static int tableReady;

const JNINativeInterface_* BridgeEnvTable(void) {
    if (tableReady) return &table;
    // Done here because GetMethodID and GetStaticMethodID are reached through this table, so the
    // lock exists before either can look up a method.
    InitializeCriticalSection(&methodLock);
// The function and the table member share one name, and the assignment checks the type: a function
// whose parameters or calling convention differ from the JNI declaration does not compile.
#define SET(name) table.name = name
// Works for the functions made by CALLS and for the handwritten void ones alike, since it depends
// only on their names. The last SET has no semicolon, as the line that uses the macro brings its
// own.
#define SET_CALLS(Type)                 \
    SET(Call##Type##Method);            \
    SET(Call##Type##MethodV);           \
    SET(Call##Type##MethodA);           \
    SET(CallNonvirtual##Type##Method);  \
    SET(CallNonvirtual##Type##MethodV); \
    SET(CallNonvirtual##Type##MethodA); \
    SET(CallStatic##Type##Method);      \
    SET(CallStatic##Type##MethodV);     \
    SET(CallStatic##Type##MethodA)
// The Object accessors are written by hand, but their names follow the same pattern, so they are
// set through this macro too.
#define SET_FIELDS(Type)         \
    SET(Get##Type##Field);       \
    SET(Set##Type##Field);       \
    SET(GetStatic##Type##Field); \
    SET(SetStatic##Type##Field)
#define SET_ARRAYS(Type)           \
    SET(New##Type##Array);         \
    SET(Get##Type##ArrayRegion);   \
    SET(Set##Type##ArrayRegion);   \
    SET(Get##Type##ArrayElements); \
    SET(Release##Type##ArrayElements)
    SET(GetVersion);
    SET(DefineClass);
    SET(FindClass);
    SET(GetSuperclass);
    SET(IsAssignableFrom);
    SET(Throw);
    SET(ThrowNew);
    SET(ExceptionOccurred);
    SET(ExceptionDescribe);
    SET(ExceptionClear);
    SET(FatalError);
    SET(PushLocalFrame);
    SET(PopLocalFrame);
    SET(NewGlobalRef);
    SET(DeleteGlobalRef);
    SET(DeleteLocalRef);
    SET(IsSameObject);
    SET(NewLocalRef);
    SET(EnsureLocalCapacity);
    SET(AllocObject);
    SET(NewObject);
    SET(NewObjectV);
    SET(NewObjectA);
    SET(GetObjectClass);
    SET(IsInstanceOf);
    SET(GetMethodID);
    SET(GetStaticMethodID);
    SET(GetFieldID);
    SET(GetStaticFieldID);
    SET_CALLS(Object);
    SET_CALLS(Boolean);
    SET_CALLS(Byte);
    SET_CALLS(Char);
    SET_CALLS(Short);
    SET_CALLS(Int);
    SET_CALLS(Long);
    SET_CALLS(Float);
    SET_CALLS(Double);
    SET_CALLS(Void);
    SET_FIELDS(Object);
    SET_FIELDS(Boolean);
    SET_FIELDS(Byte);
    SET_FIELDS(Char);
    SET_FIELDS(Short);
    SET_FIELDS(Int);
    SET_FIELDS(Long);
    SET_FIELDS(Float);
    SET_FIELDS(Double);
    SET(NewString);
    SET(GetStringLength);
    SET(GetStringChars);
    SET(ReleaseStringChars);
    SET(NewStringUTF);
    SET(GetStringUTFLength);
    SET(GetStringUTFChars);
    SET(ReleaseStringUTFChars);
    SET(GetStringRegion);
    SET(GetStringUTFRegion);
    SET(GetStringCritical);
    SET(ReleaseStringCritical);
    SET(GetArrayLength);
    SET(NewObjectArray);
    SET(GetObjectArrayElement);
    SET(SetObjectArrayElement);
    SET_ARRAYS(Boolean);
    SET_ARRAYS(Byte);
    SET_ARRAYS(Char);
    SET_ARRAYS(Short);
    SET_ARRAYS(Int);
    SET_ARRAYS(Long);
    SET_ARRAYS(Float);
    SET_ARRAYS(Double);
    SET(RegisterNatives);
    SET(UnregisterNatives);
    SET(MonitorEnter);
    SET(MonitorExit);
    SET(GetJavaVM);
    SET(NewWeakGlobalRef);
    SET(DeleteWeakGlobalRef);
    SET(ExceptionCheck);
    SET(GetObjectRefType);
    SET(GetModule);
    SET(NewDirectByteBuffer);
    SET(GetDirectBufferCapacity);
    SET(GetDirectBufferAddress);
#undef SET
    // Treats the table as a plain array of pointers, one for each slot. It must come after every
    // SET, since it fills whatever is still null: GetPrimitiveArrayCritical, for example, is not
    // set above, so calling it ends the process with its slot number.
    MakeMissing<sizeof(JNINativeInterface_) / sizeof(void*)>::Fill((void**)&table);
    table.reserved0 = table.reserved1 = table.reserved2 = table.reserved3 = 0;
    tableReady = 1;
    return &table;
}
