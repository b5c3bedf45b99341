// Runs one request of the Windows side on the real VM, on the calling Linux thread, and writes
// the reply: u64 value (a handle for a reference), then a blob (empty unless the call gives
// bytes back). The argument layout of each operation mirrors windows/env_table.cpp.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server.h"

#define SLOT BRIDGE_SLOT

uint32_t AddGlobal(jobject object);
jobject TakeGlobal(uint32_t handle);
void ForgetLocal(uint32_t handle);

// One interned method ID together with its parsed signature. ReadArguments needs the argument
// count and kinds for every call, and keeping them here means a call request carries just an index
// instead of the signature text.
struct MethodEntry {
    jmethodID id;
    int count;
    char result;
    char kinds[BRIDGE_MAX_ARGS];
};
// Guards both tables and both index maps. InternMethod, MethodAt, InternField and FieldAt take it
// themselves, so their callers must not hold it.
static std::mutex tablesLock;
// A deque, because MethodAt hands out pointers that are used after the lock is released. push_back
// on a deque leaves existing elements where they are, while a growing vector would move them.
// Entries are not changed or removed once added.
static std::deque<MethodEntry> methodTable;
// Maps an ID back to its index, so that looking up the same method again returns the same number
// and the table grows by distinct IDs.
static std::unordered_map<jmethodID, uint32_t> methodIndex;
// A plain vector is enough here: FieldAt returns the ID by value, so nothing points into the table
// after the lock is released.
static std::vector<jfieldID> fieldTable;
static std::unordered_map<jfieldID, uint32_t> fieldIndex;

// Table entries start at 1, so that 0 can stand for "not found" on the Windows side.
static uint32_t InternMethod(jmethodID id, const char* sig) {
    // A failed lookup gives a null ID. It gets index 0 and leaves no entry in the table.
    if (!id) return 0;
    std::lock_guard<std::mutex> hold(tablesLock);
    auto found = methodIndex.find(id);
    if (found != methodIndex.end()) return found->second;
    MethodEntry entry = {};
    entry.id = id;
    entry.count = WireParseSignature(sig, entry.kinds, BRIDGE_MAX_ARGS, &entry.result);
    methodTable.push_back(entry);
    // The size after the push is the one-based index: the first method sits at methodTable[0] and
    // gets index 1.
    uint32_t index = (uint32_t)methodTable.size();
    methodIndex[id] = index;
    return index;
}

// The entry for an index from InternMethod, or null for 0 and for an index past the end: with two
// entries, 1 and 2 are found and 3 is not. ReadArguments is where the null is caught, so m may be
// dereferenced once that has returned true.
static const MethodEntry* MethodAt(uint32_t index) {
    std::lock_guard<std::mutex> hold(tablesLock);
    return index && index <= methodTable.size() ? &methodTable[index - 1] : nullptr;
}

static uint32_t InternField(jfieldID id) {
    if (!id) return 0;
    std::lock_guard<std::mutex> hold(tablesLock);
    auto found = fieldIndex.find(id);
    if (found != fieldIndex.end()) return found->second;
    fieldTable.push_back(id);
    uint32_t index = (uint32_t)fieldTable.size();
    fieldIndex[id] = index;
    return index;
}

static jfieldID FieldAt(uint32_t index) {
    std::lock_guard<std::mutex> hold(tablesLock);
    return index && index <= fieldTable.size() ? fieldTable[index - 1] : nullptr;
}

// Reads the next handle of the request and resolves it. Each call advances the read position, and
// C++ does not fix the order in which arguments of one call are evaluated. Two reads therefore
// must not stand in the same argument list: the earlier one goes into a variable first.
static jobject Obj(WireBuffer* in) { return Resolve(WireGetU32(in)); }

// Reads the values of a method call into jvalues, turning handles into references.
static bool ReadArguments(WireBuffer* in, const MethodEntry* m, jvalue* out) {
    // The count is read before m is tested, and the values follow it directly.
    uint32_t count = WireGetU32(in);
    // Refuses an unknown method, an entry whose count is negative, and a count that differs from
    // the signature's. For a method taking an int and an object, a request with three values
    // returns false; the caller then skips the VM call and its result stays zero.
    if (!m || m->count < 0 || count != (uint32_t)m->count) return false;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t bits = WireGetU64(in);
        // Every value travels as eight bytes whatever its type. On a little-endian machine the low
        // bytes land where each jvalue member begins, so an int sent as 0x0000000000000005 reads
        // back as 5 through out[i].i.
        memcpy(&out[i], &bits, 8);
        // For a reference the low 32 bits are a handle, which means nothing to the VM, so the
        // copied bits are replaced with the resolved reference.
        if (m->kinds[i] == 'L') out[i].l = Resolve((uint32_t)bits);
    }
    // A request that ran short is noticed here, after the loop but before the caller passes the
    // values to the VM.
    return !in->failed;
}

// Each case reads its arguments in wire order and leaves its result in v, in blob, or in both. The
// single reply is written after the switch, so a case ends with break and not with return, or the
// Windows side would get no answer.
void Dispatch(JNIEnv* env, WireBuffer* in, WireBuffer* out) {
    const JNINativeInterface_* f = env ? *env : nullptr;
    uint32_t op = WireGetU32(in);
    jvalue v;
    // Clears the whole union because the reply copies all eight bytes: a jboolean result fills
    // just the first, and the rest must not be stray memory. It also makes 0 or null the answer of
    // a case that skips its VM call.
    memset(&v, 0, sizeof v);
    bool object = false;  // v.l is a reference to hand back as a local handle
    std::string blob;
    jvalue args[BRIDGE_MAX_ARGS];

    // The operations let through here do not use f; the other cases call through it, and it is
    // null on a thread without an environment. The request is replaced with 0 instead of
    // returning, so that the reply below is still written.
    if (!f && op != OP_CREATE && op != OP_ATTACH && op != OP_DESTROY && op != OP_DETACH && op != OP_CONSOLE) {
        fprintf(stderr, "bridge server: call %u on a thread without a VM\n", op);
        op = 0;
    }

// The virtual, nonvirtual and static call of one primitive result type; field is the jvalue member
// that takes the result, so CALL_CASES(Int, i) stores into v.i. The handles come first, then the
// method index, then the arguments. The forms ending in A take an array of jvalues, so one
// argument reader serves every signature.
#define CALL_CASES(Type, field)                                                                             \
    case SLOT(Call##Type##MethodA): {                                                                       \
        jobject o = Obj(in);                                                                                \
        const MethodEntry* m = MethodAt(WireGetU32(in));                                                    \
        if (ReadArguments(in, m, args)) v.field = f->Call##Type##MethodA(env, o, m->id, args);              \
        break;                                                                                              \
    }                                                                                                       \
    case SLOT(CallNonvirtual##Type##MethodA): {                                                             \
        jobject o = Obj(in);                                                                                \
        jclass c = Obj(in);                                                                                 \
        const MethodEntry* m = MethodAt(WireGetU32(in));                                                    \
        if (ReadArguments(in, m, args)) v.field = f->CallNonvirtual##Type##MethodA(env, o, c, m->id, args); \
        break;                                                                                              \
    }                                                                                                       \
    case SLOT(CallStatic##Type##MethodA): {                                                                 \
        jclass c = Obj(in);                                                                                 \
        const MethodEntry* m = MethodAt(WireGetU32(in));                                                    \
        if (ReadArguments(in, m, args)) v.field = f->CallStatic##Type##MethodA(env, c, m->id, args);        \
        break;                                                                                              \
    }
// Reads and writes of instance and static fields of one primitive type. A setter receives its
// value as eight bytes, like a call argument, and picks the typed member out of a jvalue. It
// leaves v at zero, since there is no result beyond the exception flag.
#define FIELD_CASES(Type, field)                         \
    case SLOT(Get##Type##Field): {                       \
        jobject o = Obj(in);                             \
        jfieldID id = FieldAt(WireGetU32(in));           \
        v.field = f->Get##Type##Field(env, o, id);       \
        break;                                           \
    }                                                    \
    case SLOT(GetStatic##Type##Field): {                 \
        jclass c = Obj(in);                              \
        jfieldID id = FieldAt(WireGetU32(in));           \
        v.field = f->GetStatic##Type##Field(env, c, id); \
        break;                                           \
    }                                                    \
    case SLOT(Set##Type##Field): {                       \
        jobject o = Obj(in);                             \
        jfieldID id = FieldAt(WireGetU32(in));           \
        uint64_t bits = WireGetU64(in);                  \
        jvalue x;                                        \
        memcpy(&x, &bits, 8);                            \
        f->Set##Type##Field(env, o, id, x.field);        \
        break;                                           \
    }                                                    \
    case SLOT(SetStatic##Type##Field): {                 \
        jclass c = Obj(in);                              \
        jfieldID id = FieldAt(WireGetU32(in));           \
        uint64_t bits = WireGetU64(in);                  \
        jvalue x;                                        \
        memcpy(&x, &bits, 8);                            \
        f->SetStatic##Type##Field(env, c, id, x.field);  \
        break;                                           \
    }
// Creation and region copies for arrays of one primitive type. A get copies only for a positive
// length whose bytes are within BRIDGE_MAX_FRAME, which bounds the resize and makes &blob[0]
// valid; after an exception the blob is emptied, so that unfilled bytes are not sent as data. A
// set requires the byte count to match the length exactly: three jints need 12 bytes.
#define ARRAY_CASES(T, Type)                                                \
    case SLOT(New##Type##Array):                                            \
        v.l = f->New##Type##Array(env, (jsize)WireGetU32(in));              \
        object = true;                                                      \
        break;                                                              \
    case SLOT(Get##Type##ArrayRegion): {                                    \
        jarray a = Obj(in);                                                 \
        jsize start = (jsize)WireGetU32(in), len = (jsize)WireGetU32(in);   \
        if (len > 0 && len <= (jsize)(BRIDGE_MAX_FRAME / sizeof(T))) {      \
            blob.resize((size_t)len * sizeof(T));                           \
            f->Get##Type##ArrayRegion(env, a, start, len, (T*)&blob[0]);    \
            if (f->ExceptionCheck(env)) blob.clear();                       \
        }                                                                   \
        break;                                                              \
    }                                                                       \
    case SLOT(Set##Type##ArrayRegion): {                                    \
        jarray a = Obj(in);                                                 \
        jsize start = (jsize)WireGetU32(in), len = (jsize)WireGetU32(in);   \
        uint32_t n = 0;                                                     \
        const unsigned char* bytes = WireGetBlob(in, &n);                   \
        if (len >= 0 && n == (uint32_t)len * sizeof(T))                     \
            f->Set##Type##ArrayRegion(env, a, start, len, (const T*)bytes); \
        break;                                                              \
    }

    switch (op) {
        case OP_CREATE:
            v.i = CreateRealVm(in);
            break;
        case OP_CONSOLE:
            // A repeated request also answers JNI_OK, because StartConsoleForwarding returns true
            // at once when forwarding is already on.
            v.i = StartConsoleForwarding() ? JNI_OK : JNI_ERR;
            break;
        case OP_ATTACH: {
            uint8_t daemon = WireGetU8(in);
            const char* name = WireGetText(in);
            JavaVMAttachArgs a = {JNI_VERSION_1_2, (char*)name, nullptr};
            JNIEnv* attached = nullptr;
            // Attaching before a VM exists is answered with an error, as RealVm is dereferenced in
            // the other branches.
            if (!RealVm) {
                v.i = JNI_ERR;
            } else if (daemon) {
                v.i = (*RealVm)->AttachCurrentThreadAsDaemon(RealVm, (void**)&attached, &a);
            } else {
                v.i = (*RealVm)->AttachCurrentThread(RealVm, (void**)&attached, &a);
            }
            // The new environment has to be stored in Side(), because env was read before the
            // attach. The exception flag of this very reply is already taken from the stored one.
            if (v.i == JNI_OK) {
                Side().env = attached;
                Side().attached = true;
            }
            break;
        }
        case OP_DETACH:
            v.i = RealVm ? (*RealVm)->DetachCurrentThread(RealVm) : JNI_ERR;
            Side().attached = false;
            Side().env = nullptr;
            // JNI frees a thread's local references when it detaches, so their handles are
            // released after the detach.
            LocalRelease(0);
            break;
        case OP_DESTROY:
            // DestroyJavaVM waits for the remaining non-daemon threads and runs the shutdown
            // hooks, all of which may still print. Forwarding therefore stops after it, when the
            // pumps can send the last of the output.
            v.i = RealVm ? (*RealVm)->DestroyJavaVM(RealVm) : JNI_ERR;
            StopConsoleForwarding();
            Side().attached = false;
            Side().env = nullptr;
            LocalRelease(0);
            break;

        case SLOT(GetVersion):
            v.i = f->GetVersion(env);
            break;
        case SLOT(DefineClass): {
            const char* name = WireGetText(in);
            jobject loader = Obj(in);
            uint32_t n = 0;
            const unsigned char* bytes = WireGetBlob(in, &n);
            // Gives the VM a valid address to receive when the blob has no bytes to point at; n is
            // passed along as the length.
            static const jbyte none = 0;
            v.l = f->DefineClass(env, name, loader, bytes ? (const jbyte*)bytes : &none, (jsize)n);
            object = true;
            break;
        }
        case SLOT(FindClass):
            v.l = f->FindClass(env, WireGetText(in));
            object = true;
            break;
        case SLOT(GetSuperclass):
            v.l = f->GetSuperclass(env, Obj(in));
            object = true;
            break;
        case SLOT(IsAssignableFrom): {
            // Read in a statement of its own, so that the first class on the wire becomes the
            // first argument whatever the evaluation order.
            jclass a = Obj(in);
            v.z = f->IsAssignableFrom(env, a, Obj(in));
            break;
        }
        case SLOT(Throw):
            v.i = f->Throw(env, Obj(in));
            break;
        case SLOT(ThrowNew): {
            jclass c = Obj(in);
            v.i = f->ThrowNew(env, c, WireGetText(in));
            break;
        }
        // The exception stays pending, so this reply carries both a handle to it and an exception
        // flag of 1.
        case SLOT(ExceptionOccurred):
            v.l = f->ExceptionOccurred(env);
            object = true;
            break;
        case SLOT(ExceptionDescribe):
            f->ExceptionDescribe(env);
            // Pushes the trace out of the C library's buffer to descriptor 2. With forwarding on
            // that is the pipe, so the text is there to be sent ahead of the reply.
            fflush(stderr);
            break;
        case SLOT(ExceptionClear):
            f->ExceptionClear(env);
            break;
        case SLOT(ExceptionCheck):
            v.z = f->ExceptionCheck(env);
            break;
        case SLOT(PushLocalFrame):
            v.i = f->PushLocalFrame(env, (jint)WireGetU32(in));
            break;
        case SLOT(PopLocalFrame): {
            // The handles made since the matching push die with its frame; the Windows side does
            // not track frames, so the table keeps them (as stale entries) and only adds the result.
            v.l = f->PopLocalFrame(env, Obj(in));
            object = true;
            break;
        }
        case SLOT(NewGlobalRef): {
            jobject g = f->NewGlobalRef(env, Obj(in));
            // The global handle is returned as a plain number. Setting object instead would pass
            // the reference to AddLocal and give it a local handle.
            v.j = AddGlobal(g);
            break;
        }
        case SLOT(DeleteGlobalRef): {
            // Reads the raw handle and not Obj, since it is the table entry that is to be given up
            // along with the reference.
            jobject g = TakeGlobal(WireGetU32(in));
            if (g) f->DeleteGlobalRef(env, g);
            break;
        }
        // Weak references share AddGlobal and TakeGlobal with strong ones, but JNI wants each kind
        // deleted by its own function, hence the separate delete case below.
        case SLOT(NewWeakGlobalRef): {
            jobject g = f->NewWeakGlobalRef(env, Obj(in));
            v.j = AddGlobal(g);
            break;
        }
        case SLOT(DeleteWeakGlobalRef): {
            jobject g = TakeGlobal(WireGetU32(in));
            if (g) f->DeleteWeakGlobalRef(env, g);
            break;
        }
        case SLOT(DeleteLocalRef): {
            uint32_t h = WireGetU32(in);
            jobject o = Resolve(h);
            // A handle with the top bit set is not treated as local: 0x80000005 is left alone,
            // while 5 is deleted in the VM and then forgotten in the table. The reference has to
            // be resolved before its handle is forgotten.
            if (o && !(h & 0x80000000u)) {
                f->DeleteLocalRef(env, o);
                ForgetLocal(h);
            }
            break;
        }
        case SLOT(IsSameObject): {
            jobject a = Obj(in);
            v.z = f->IsSameObject(env, a, Obj(in));
            break;
        }
        case SLOT(NewLocalRef):
            v.l = f->NewLocalRef(env, Obj(in));
            object = true;
            break;
        case SLOT(EnsureLocalCapacity):
            v.i = f->EnsureLocalCapacity(env, (jint)WireGetU32(in));
            break;
        case SLOT(AllocObject):
            v.l = f->AllocObject(env, Obj(in));
            object = true;
            break;
        case SLOT(NewObjectA): {
            jclass c = Obj(in);
            const MethodEntry* m = MethodAt(WireGetU32(in));
            // m is a constructor here. When the arguments are refused, v.l stays null from the
            // clearing at the top.
            if (ReadArguments(in, m, args)) v.l = f->NewObjectA(env, c, m->id, args);
            object = true;
            break;
        }
        case SLOT(GetObjectClass):
            v.l = f->GetObjectClass(env, Obj(in));
            object = true;
            break;
        case SLOT(IsInstanceOf): {
            jobject o = Obj(in);
            v.z = f->IsInstanceOf(env, o, Obj(in));
            break;
        }
        case SLOT(GetMethodID):
        // Both lookups have the same layout on the wire, so they share the reading and differ just
        // in the VM function called.
        case SLOT(GetStaticMethodID): {
            jclass c = Obj(in);
            const char* name = WireGetText(in);
            const char* sig = WireGetText(in);
            jmethodID id =
                op == SLOT(GetMethodID) ? f->GetMethodID(env, c, name, sig) : f->GetStaticMethodID(env, c, name, sig);
            // The signature is passed on because its argument kinds are needed at each later call.
            // When nothing is found the value is 0, and the VM's pending error shows in the
            // exception flag.
            v.j = InternMethod(id, sig);
            break;
        }
        case SLOT(GetFieldID):
        case SLOT(GetStaticFieldID): {
            jclass c = Obj(in);
            const char* name = WireGetText(in);
            const char* sig = WireGetText(in);
            jfieldID id =
                op == SLOT(GetFieldID) ? f->GetFieldID(env, c, name, sig) : f->GetStaticFieldID(env, c, name, sig);
            // No signature is kept for a field: the operation that later reads or writes it
            // already names the type.
            v.j = InternField(id);
            break;
        }

            // The eight primitive result types come from the macro. Object and void calls are
            // written out below, as one must hand back a handle and the other has no result to
            // store.
            CALL_CASES(Boolean, z)
            CALL_CASES(Byte, b)
            CALL_CASES(Char, c)
            CALL_CASES(Short, s)
            CALL_CASES(Int, i)
            CALL_CASES(Long, j)
            CALL_CASES(Float, f)
            CALL_CASES(Double, d)
        case SLOT(CallObjectMethodA):
        case SLOT(CallNonvirtualObjectMethodA):
        case SLOT(CallStaticObjectMethodA): {
            // The target object, or the class for a static call; in C++ a jclass converts to
            // jobject, so one variable serves both.
            jobject o = Obj(in);
            // The request holds a class handle just for the nonvirtual form. Reading one for the
            // others would swallow the method index that comes next.
            jclass c = op == SLOT(CallNonvirtualObjectMethodA) ? Obj(in) : nullptr;
            const MethodEntry* m = MethodAt(WireGetU32(in));
            if (ReadArguments(in, m, args)) {
                if (op == SLOT(CallObjectMethodA))
                    v.l = f->CallObjectMethodA(env, o, m->id, args);
                else if (op == SLOT(CallStaticObjectMethodA))
                    v.l = f->CallStaticObjectMethodA(env, o, m->id, args);
                else
                    v.l = f->CallNonvirtualObjectMethodA(env, o, c, m->id, args);
            }
            object = true;
            break;
        }
        case SLOT(CallVoidMethodA):
        case SLOT(CallNonvirtualVoidMethodA):
        case SLOT(CallStaticVoidMethodA): {
            jobject o = Obj(in);
            jclass c = op == SLOT(CallNonvirtualVoidMethodA) ? Obj(in) : nullptr;
            const MethodEntry* m = MethodAt(WireGetU32(in));
            // The result stays zero either way, so a refused argument list and a completed call
            // give the same value in the reply.
            if (ReadArguments(in, m, args)) {
                if (op == SLOT(CallVoidMethodA))
                    f->CallVoidMethodA(env, o, m->id, args);
                else if (op == SLOT(CallStaticVoidMethodA))
                    f->CallStaticVoidMethodA(env, o, m->id, args);
                else
                    f->CallNonvirtualVoidMethodA(env, o, c, m->id, args);
            }
            break;
        }

            FIELD_CASES(Boolean, z)
            FIELD_CASES(Byte, b)
            FIELD_CASES(Char, c)
            FIELD_CASES(Short, s)
            FIELD_CASES(Int, i)
            FIELD_CASES(Long, j)
            FIELD_CASES(Float, f)
            FIELD_CASES(Double, d)
        case SLOT(GetObjectField): {
            jobject o = Obj(in);
            v.l = f->GetObjectField(env, o, FieldAt(WireGetU32(in)));
            object = true;
            break;
        }
        case SLOT(GetStaticObjectField): {
            jclass c = Obj(in);
            v.l = f->GetStaticObjectField(env, c, FieldAt(WireGetU32(in)));
            object = true;
            break;
        }
        case SLOT(SetObjectField): {
            jobject o = Obj(in);
            jfieldID id = FieldAt(WireGetU32(in));
            // The new value takes eight bytes, as in the primitive setters, with the handle in its
            // low 32 bits. WireGetU64 keeps the read in step with that layout.
            f->SetObjectField(env, o, id, Resolve((uint32_t)WireGetU64(in)));
            break;
        }
        case SLOT(SetStaticObjectField): {
            jclass c = Obj(in);
            jfieldID id = FieldAt(WireGetU32(in));
            f->SetStaticObjectField(env, c, id, Resolve((uint32_t)WireGetU64(in)));
            break;
        }

        case SLOT(NewString): {
            jsize len = (jsize)WireGetU32(in);
            uint32_t n = 0;
            const unsigned char* bytes = WireGetBlob(in, &n);
            // The length counts UTF-16 units and the blob counts bytes, so three units must come
            // with six bytes. On a mismatch no string is made and v.l stays null.
            if (len >= 0 && n == (uint32_t)len * 2) {
                // The copy gives the VM properly aligned units, which a position inside the frame
                // does not guarantee. The extra element keeps data() usable for an empty string.
                std::vector<jchar> chars((size_t)len + 1);
                if (n) memcpy(chars.data(), bytes, n);
                v.l = f->NewString(env, chars.data(), len);
            }
            object = true;
            break;
        }
        case SLOT(GetStringLength):
            v.i = f->GetStringLength(env, Obj(in));
            break;
        case SLOT(GetStringUTFLength):
            v.i = f->GetStringUTFLength(env, Obj(in));
            break;
        case SLOT(NewStringUTF):
            v.l = f->NewStringUTF(env, WireGetText(in));
            object = true;
            break;
        case SLOT(GetStringChars): {
            jstring s = Obj(in);
            // Asked for separately because JNI does not promise a terminator after GetStringChars,
            // and a string may contain U+0000 itself.
            jsize len = f->GetStringLength(env, s);
            const jchar* chars = f->GetStringChars(env, s, nullptr);
            if (!chars) {
                // Tells a failure apart from an empty string, since both leave the blob empty.
                v.i = 1;
            } else {
                blob.assign((const char*)chars, (size_t)len * 2);
                // Released at once: the blob now holds a copy, so no VM memory stays pinned for
                // the Windows side.
                f->ReleaseStringChars(env, s, chars);
            }
            break;
        }
        case SLOT(GetStringUTFChars): {
            jstring s = Obj(in);
            const char* chars = f->GetStringUTFChars(env, s, nullptr);
            if (!chars) {
                v.i = 1;
            } else {
                // The terminator is sent too, so "abc" gives four bytes and an empty string one.
                // strlen finds the true end because JNI's modified UTF-8 writes U+0000 as two
                // nonzero bytes.
                blob.assign(chars, strlen(chars) + 1);
                f->ReleaseStringUTFChars(env, s, chars);
            }
            break;
        }
        case SLOT(GetStringRegion): {
            jstring s = Obj(in);
            jsize start = (jsize)WireGetU32(in), len = (jsize)WireGetU32(in);
            // Keeps the buffer below 512 MB and the length positive, so that &blob[0] is a real
            // element. Any other length gives an empty blob without a call to the VM.
            if (len > 0 && len < (1 << 28)) {
                blob.resize((size_t)len * 2);
                f->GetStringRegion(env, s, start, len, (jchar*)&blob[0]);
                // A range outside the string raises an exception and leaves the buffer unfilled,
                // so its zeros are dropped.
                if (f->ExceptionCheck(env)) blob.clear();
            }
            break;
        }
        case SLOT(GetStringUTFRegion): {
            jstring s = Obj(in);
            jsize start = (jsize)WireGetU32(in), len = (jsize)WireGetU32(in);
            if (len >= 0 && len < (1 << 26)) {
                // The length counts UTF-16 units, and one unit takes at most three bytes in
                // modified UTF-8, so two units need up to 6 bytes plus the terminator. The zero
                // fill ends the text wherever the VM stops writing.
                std::vector<char> text((size_t)len * 3 + 1, 0);
                f->GetStringUTFRegion(env, s, start, len, text.data());
                if (!f->ExceptionCheck(env)) blob.assign(text.data(), strlen(text.data()) + 1);
            }
            break;
        }

        case SLOT(GetArrayLength):
            v.i = f->GetArrayLength(env, Obj(in));
            break;
        case SLOT(NewObjectArray): {
            jsize len = (jsize)WireGetU32(in);
            jclass c = Obj(in);
            // The initial element is the last value on the wire, which is why it alone may be read
            // inside the call.
            v.l = f->NewObjectArray(env, len, c, Obj(in));
            object = true;
            break;
        }
        case SLOT(GetObjectArrayElement): {
            jobjectArray a = Obj(in);
            v.l = f->GetObjectArrayElement(env, a, (jsize)WireGetU32(in));
            object = true;
            break;
        }
        case SLOT(SetObjectArrayElement): {
            jobjectArray a = Obj(in);
            jsize index = (jsize)WireGetU32(in);
            f->SetObjectArrayElement(env, a, index, Obj(in));
            break;
        }
            ARRAY_CASES(jboolean, Boolean)
            ARRAY_CASES(jbyte, Byte)
            ARRAY_CASES(jchar, Char)
            ARRAY_CASES(jshort, Short)
            ARRAY_CASES(jint, Int)
            ARRAY_CASES(jlong, Long)
            ARRAY_CASES(jfloat, Float)
            ARRAY_CASES(jdouble, Double)

        case SLOT(RegisterNatives): {
            jclass c = Obj(in);
            // The class is consumed here; the method list that follows it is read from the same
            // buffer by RegisterRemoteNatives.
            v.i = RegisterRemoteNatives(env, c, in);
            break;
        }
        case SLOT(UnregisterNatives):
            v.i = f->UnregisterNatives(env, Obj(in));
            break;
        case SLOT(MonitorEnter):
            v.i = f->MonitorEnter(env, Obj(in));
            break;
        case SLOT(MonitorExit):
            v.i = f->MonitorExit(env, Obj(in));
            break;
        case SLOT(GetObjectRefType):
            v.i = f->GetObjectRefType(env, Obj(in));
            break;
        case SLOT(GetModule):
            v.l = f->GetModule(env, Obj(in));
            object = true;
            break;
        case SLOT(NewDirectByteBuffer): {
            // The Windows process's memory cannot be seen from here: its bytes come over once, and
            // the frame buffer they arrived in becomes the buffer's memory (no second copy), kept for
            // the life of the VM as the memory they stand for is there.
            uint32_t n = 0;
            // The start of the frame is remembered because bytes points somewhere inside it. It
            // also serves as a non-null address for a buffer of zero length.
            unsigned char* frame = in->data;
            const unsigned char* bytes = WireGetBlob(in, &n);
            v.l = bytes || n == 0 ? f->NewDirectByteBuffer(env, (void*)(bytes ? bytes : frame), (jlong)n) : nullptr;
            // Ownership moves only when the VM made the buffer. Otherwise the frame stays in the
            // request, to be reused or freed as usual.
            if (v.l) {
                in->data = nullptr;  // the frame's memory now belongs to the buffer
                // Leaves the request empty and without memory, so that later use of it cannot
                // write into bytes Java now sees.
                in->capacity = in->size = in->read = 0;
            }
            object = true;
            break;
        }
        case SLOT(GetDirectBufferCapacity):
            v.j = f->GetDirectBufferCapacity(env, Obj(in));
            break;
        default:
            // An operation without a case is reported and still answered, with value 0 and an
            // empty blob, so that the caller is not left waiting.
            fprintf(stderr, "bridge server: operation %u is not carried\n", op);
            break;
    }
#undef CALL_CASES
#undef FIELD_CASES
#undef ARRAY_CASES

    uint64_t bits = 0;
    if (object) {
        // References get their local handle in this one place; the cases just set object. A raw
        // reference must not go out in the reply, as the other process could not use it.
        bits = AddLocal(v.l);
    } else {
        // Copies the union as it stands, without sign extension: a jint of -1 goes out as
        // 0x00000000FFFFFFFF, and the receiver has to take the low 32 bits.
        memcpy(&bits, &v, 8);
    }
    // The thread's environment after the call: none after detaching or destroying.
    JNIEnv* now = Side().env;
    // The order of value, exception flag and blob is the reply's wire layout, so a change here
    // needs the same change in its reader.
    WireStart(out, KIND_REPLY);
    WirePutU64(out, bits);
    // Sends the exception state with every reply. It is 0 when the thread no longer has an
    // environment, since there is nothing left to ask.
    WirePutU8(out, now && (*now)->ExceptionCheck(now) ? 1 : 0);
    WirePutBlob(out, blob.data(), (uint32_t)blob.size());
}
