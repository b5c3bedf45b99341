// The JNIEnv of the jvm.dll double: every function the launcher calls, strict like -Xcheck:jni
// (a call through another thread's environment, a call with an exception pending, a stale or
// foreign reference, a method called through the wrong Call form are violations), every call
// logged with its arguments. The other slots log "unexpected call slot N".
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <type_traits>

#include "jni_slots.h"
#include "jvm_double.h"

// Implements the JNI function table through which native code talks to a simulated Java runtime.
// An entry point passes its environment through Enter, turns references into Obj records with
// Resolve, reports misuse through Violation, and hands objects back as new local references. The
// three argument styles of the Call functions are converted to one jvalue array and meet in
// CallCommon, which runs the method through InvokeJava. Java exceptions are kept in the
// environment's pending field until they are cleared. InitEnvTable must run before methods are
// registered or the table is used, because it creates the shared maps and fills the slots.
bool KnownEnv(Env* e);

#if defined(_WIN32) && !defined(_WIN64)
// The 32-bit layouts that a 32-bit runtime expects of these records.
static_assert(sizeof(JavaVMOption) == 8, "JavaVMOption");
// Two jints, a pointer and a jboolean padded to four bytes: 4 + 4 + 4 + 4 = 16.
static_assert(sizeof(JavaVMInitArgs) == 16, "JavaVMInitArgs");
// Name, signature and function pointer, four bytes each. RegisterNatives steps through an array of
// these, so a wrong size would misread the entries after the first.
static_assert(sizeof(JNINativeMethod) == 12, "JNINativeMethod");
static_assert(sizeof(JavaVMAttachArgs) == 12, "JavaVMAttachArgs");
// The union is as wide as its jlong and jdouble members. The A forms of the Call functions index
// arrays of it.
static_assert(sizeof(jvalue) == 8, "jvalue");
// Four reserved pointers come before the 230 functions, which gives 234 * 4 = 936 bytes. A missing
// or extra member would shift the functions behind it to other slots.
static_assert(sizeof(JNINativeInterface_) == (4 + 230) * 4, "JNINativeInterface_");
#endif

namespace {

Env orphan;  // absorbs calls made through something that is no JNIEnv

// Maps the address of a handed-out character copy to the string it came from. GetStringChars and
// GetStringUTFChars add entries and ReleaseChars removes them, so what remains has not been
// released. Guarded by Guard.
std::map<const void*, Obj*>* outstandingChars;
// The registered methods. A method ID is the Method pointer itself, so an ID is looked up here by
// value before anything is read through it.
std::set<Method*>* methods;

void UnexpectedSlot(int slot) {
    char text[64];
    snprintf(text, sizeof text, "unexpected call slot %d", slot);
    Violation("JNIEnv", text);
}

// Left undefined, so a slot whose type matches neither specialization below fails to compile
// instead of getting a wrong stub.
template <int N, typename F>
struct Unexpected;
// Stub for the ordinary slots. It repeats the slot's exact parameter list because on 32-bit
// Windows a JNICALL function removes its own arguments from the stack, and a stub with other
// parameters would leave the caller's stack unbalanced.
template <int N, typename R, typename... A>
struct Unexpected<N, R(JNICALL*)(A...)> {
    static R JNICALL Call(A...) {
        UnexpectedSlot(N);
        // A value-initialized result is zero, null or JNI_FALSE, and the same expression is also
        // valid when R is void.
        return R();
    }
};
// Stub for the variadic slots, which use __cdecl because only the caller knows how many arguments
// it pushed.
template <int N, typename R, typename... A>
struct Unexpected<N, R(__cdecl*)(A..., ...)> {
    static R __cdecl Call(A..., ...) {
        UnexpectedSlot(N);
        return R();
    }
};

// Functions that JNI allows while an exception is pending.
Env* Enter(JNIEnv* env, const char* call, bool pendingAllowed = false) {
    // Common entry check. Except for an unknown pointer, a violation does not change the outcome:
    // the caller still gets its environment and the call goes on, so one run can report several
    // mistakes.
    Env* e = (Env*)env;
    char text[160];
    // The pointer is compared with the known environments before any field is read, since an
    // arbitrary pointer may not be readable.
    if (!env || !KnownEnv(e)) {
        snprintf(text, sizeof text, "not a JNIEnv: %p", (void*)env);
        Violation(call, text);
        // The table pointer is set at this point because EnvTable has no value until InitEnvTable
        // has run, which is after the static orphan was constructed.
        orphan.functions = EnvTable;
        return &orphan;
    }
    // A dead environment is reported once as dead, without a second report about the thread ID it
    // still carries.
    if (!e->alive) {
        Violation(call, "JNIEnv of a detached or ended thread");
    } else if (e->tid != GetCurrentThreadId()) {
        snprintf(text, sizeof text, "JNIEnv of thread %lu used on thread %lu", (unsigned long)e->tid,
                 (unsigned long)GetCurrentThreadId());
        Violation(call, text);
    }
    if (Vm.destroyed) Violation(call, "JNI call after DestroyJavaVM");
    // The pending exception is named but stays pending. Functions that JNI permits in this state,
    // such as ExceptionClear and the Delete and Release functions, pass true for pendingAllowed.
    if (e->pending && !pendingAllowed)
        Violation(call, "called with an exception pending: " + CharsToAnsi(ThrowableText(e->pending)));
    return e;
}

// Only compares the pointer value, so it can be asked about any bit pattern, null included.
bool KnownMethod(jmethodID id) {
    Guard g;
    return methods->count((Method*)id) != 0;
}

// Renders an object as a JSON value for the log. Strings appear as their text alone, while the
// other kinds carry their id so that log entries about the same object can be matched.
std::string Describe(Obj* o) {
    if (!o) return "null";
    switch (o->kind) {
        case OBJ_STRING:
            return JsonUtf16(o->chars.data(), o->chars.size());
        case OBJ_CLASS:
            // A class object is shown by the class it mirrors, not by its own type.
            return "{\"id\":" + std::to_string(o->id) + ",\"class\":" + JsonAnsi(o->mirrorOf->name.c_str()) + "}";
        case OBJ_BYTE_ARRAY:
            // The contents are represented by length and checksum, which keeps large arrays out of
            // the log.
            return "{\"id\":" + std::to_string(o->id) +
                   ",\"type\":\"[B\",\"length\":" + std::to_string(o->bytes.size()) +
                   ChecksumMember(o->bytes.data(), o->bytes.size()) + "}";
        case OBJ_OBJECT_ARRAY: {
            std::string s = "{\"id\":" + std::to_string(o->id) +
                            ",\"type\":" + JsonAnsi(("[L" + o->elementClass->name + ";").c_str()) + ",\"elements\":[";
            // Recurses into the elements, so an array of strings shows its texts and an empty slot
            // shows as null.
            for (size_t i = 0; i < o->elements.size(); ++i) s += (i ? "," : "") + Describe(o->elements[i]);
            return s + "]}";
        }
        default:
            return "{\"id\":" + std::to_string(o->id) + ",\"type\":" + JsonAnsi(o->klass->name.c_str()) + "}";
    }
}

// Turns a class reference into the Klass it mirrors, or returns null after a failure. Callers must
// handle null.
Klass* ClassOf(Env* e, jclass ref, const char* call) {
    Obj* o = Resolve(e, ref, call);
    if (!o) {
        // Resolve is given the call name for its own reports; a null reference is the case added
        // here.
        if (!ref) Violation(call, "null class");
        return nullptr;
    }
    if (o->kind != OBJ_CLASS) {
        Violation(call, "not a class: " + Describe(o));
        return nullptr;
    }
    return o->mirrorOf;
}

// Decides whether the test script wants this call to fail. The script value under "fail." plus the
// call name is either "*" for every call or the number of the one call to fail, counted from 1.
// With "fail.NewString" set to 2, the first and third calls succeed and the second fails.
bool FailScripted(const char* call) {
    Guard g;
    static std::map<std::string, int>* counts = new std::map<std::string, int>();
    std::string key = std::string("fail.") + call;
    const char* value = ScriptValue(key.c_str());
    // Counted before the script value is examined, so the number refers to calls made since the
    // start, whether or not a value was set.
    int n = ++(*counts)[call];
    if (!value) return false;
    return !strcmp(value, "*") || atoi(value) == n;
}

// Decodes JNI's modified UTF-8 into UTF-16 units. The bytes E2 82 AC give (2 << 12) | (2 << 6) |
// 2C = 20AC, and the pair C0 80 gives a zero unit, which lets a zero-terminated input carry one.
Chars Utf8ToChars(const char* s) {
    Chars out;
    const unsigned char* p = (const unsigned char*)s;
    while (*p) {
        unsigned c = *p++;
        // The following bytes are tested for the terminator before they are consumed, so a
        // sequence cut off at the end of the text does not read past it.
        if (c >= 0xE0 && p[0] && p[1]) {
            c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0 && p[0]) {
            c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
            p += 1;
        }
        out.push_back((jchar)c);
    }
    return out;
}

// The reverse of Utf8ToChars. Units are encoded one by one, so a surrogate pair becomes two
// three-byte sequences, as modified UTF-8 requires, and not one four-byte sequence.
std::string CharsToUtf8(const Chars& chars) {
    std::string out;
    for (jchar c : chars) {
        // Zero is kept out of the one-byte form and falls to the next branch, which writes C0 80.
        // The result therefore has no embedded zero byte that would end it early for a C caller.
        if (c != 0 && c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            // For example E9 becomes C0 | 3 = C3 followed by 80 | 29 = A9.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The parameter types of a method descriptor, one descriptor each ("[B", "Ljava/lang/String;", "I").
std::vector<std::string> ParameterTypes(const std::string& d) {
    // For "(I[BLjava/lang/String;)V" the result is "I", "[B" and "Ljava/lang/String;". CallCommon
    // pairs these by index with the result of ParameterKinds, so both must split a descriptor at
    // the same places.
    std::vector<std::string> types;
    // Skips the opening parenthesis.
    size_t i = 1;
    while (i < d.size() && d[i] != ')') {
        size_t start = i;
        while (i < d.size() && d[i] == '[') ++i;
        if (i < d.size() && d[i] == 'L') {
            size_t end = d.find(';', i);
            // A class name without its semicolon takes the rest of the descriptor, which ends the
            // loop.
            i = end == std::string::npos ? d.size() : end + 1;
        } else {
            ++i;
        }
        types.push_back(d.substr(start, i - start));
    }
    return types;
}

// Whether the object may be passed as a parameter of the type: byte[] and String[] as declared,
// strings and classes as themselves, instances by class (a class the double does not know is
// taken on trust).
bool IsOfType(Obj* o, const std::string& type) {
    // Accepts any object, arrays and classes included, so it comes before the checks by kind.
    if (type == "Ljava/lang/Object;") return true;
    if (type == "[B") return o->kind == OBJ_BYTE_ARRAY;
    if (type[0] == '[') {
        if (o->kind != OBJ_OBJECT_ARRAY) return false;
        if (type.size() > 2 && type[1] == 'L') {
            // Strips "[L" in front and ";" behind: "[Ljava/lang/String;" has 19 characters, and
            // the 16 from index 2 are "java/lang/String".
            Klass* element = FindKlass(type.substr(2, type.size() - 3));
            return !element || IsSubclass(o->elementClass, element);
        }
        // For other element types, such as a nested array, being an object array is enough and the
        // elements are not examined.
        return true;
    }
    if (type == "Ljava/lang/String;") return o->kind == OBJ_STRING;
    if (type == "Ljava/lang/Class;") return o->kind == OBJ_CLASS;
    if (type[0] != 'L') return true;
    Klass* k = FindKlass(type.substr(1, type.size() - 2));
    if (!k) return true;
    // Class objects and arrays are not accepted for another known class type, even where Java
    // would allow an interface.
    return (o->kind == OBJ_INSTANCE || o->kind == OBJ_STRING || o->kind == OBJ_BYTE_BUFFER) && IsSubclass(o->klass, k);
}

// Collects variadic arguments into jvalues. The descriptor alone tells how many there are and how
// wide each one is, so the arguments must be read in its order: one wrong width would misplace the
// rest.
std::vector<jvalue> ReadArgs(jmethodID id, va_list args) {
    std::vector<jvalue> out;
    // Without a known method there is no descriptor to go by. The list stays empty, and CallCommon
    // reports the ID before it touches the arguments.
    if (!KnownMethod(id)) return out;
    for (char kind : ParameterKinds(((Method*)id)->descriptor)) {
        jvalue v;
        // Clears the whole union first, so a narrower member written later leaves no random upper
        // bytes.
        v.j = 0;
        switch (kind) {
            case 'L':
                v.l = va_arg(args, jobject);
                break;
            case 'J':
                v.j = va_arg(args, jlong);
                break;
            case 'D':
                v.d = va_arg(args, jdouble);
                break;
            case 'F':
                // C passes a float through an ellipsis as a double, so it has to be read as one
                // and narrowed.
                v.f = (jfloat)va_arg(args, jdouble);
                break;
            default:
                // Boolean, byte, char and short arguments are promoted to int in a variadic call
                // and are read the same way as an int.
                v.i = va_arg(args, jint);
                break;
        }
        out.push_back(v);
    }
    return out;
}

// The common part of NewObject and the Call forms: checks the method against the target and the
// form, logs the call and its arguments, runs the method and logs how it ended.
jvalue CallCommon(JNIEnv* env, const char* call, jobject target, jmethodID id, const jvalue* args, bool isStatic,
                  char wanted, bool construct) {
    jvalue result;
    // Zero through the widest member, so an early return yields null, 0 or JNI_FALSE whichever
    // member the caller picks.
    result.j = 0;
    Env* e = Enter(env, call);
    // Has to come before the cast below, since the fields of an unknown ID cannot be read.
    if (!KnownMethod(id)) {
        Violation(call, id ? "not a method ID" : "null method ID");
        return result;
    }
    Method* m = (Method*)id;
    Obj* self = nullptr;
    Klass* k = nullptr;
    // For static calls and constructors the target is a class reference; for the rest it is an
    // object reference. A target that does not resolve ends the call because there is nothing to
    // run the method on.
    if (isStatic || construct) {
        k = ClassOf(e, (jclass)target, call);
        if (!k) return result;
        // A static method may be called through a subclass or a superclass of its owner, while a
        // constructor must belong to the class or one of its superclasses. A mismatch is reported
        // and the call still goes on.
        if (!IsSubclass(k, m->owner) && !(isStatic && IsSubclass(m->owner, k)))
            Violation(call, "method " + m->owner->name + "." + m->name + " is not of class " + k->name);
    } else {
        self = Resolve(e, target, call);
        if (!self) {
            if (!target) Violation(call, "null object");
            return result;
        }
        if (!IsSubclass(self->klass, m->owner))
            Violation(call,
                      "method " + m->owner->name + "." + m->name + " called on an object of " + self->klass->name);
    }
    // From here to the argument checks, a mismatch is reported without stopping the call, so that
    // one wrong call shows everything wrong with it.
    if (((m->flags & ACC_STATIC) != 0) != isStatic)
        Violation(call, std::string(isStatic ? "static call of instance method " : "instance call of static method ") +
                            m->name);
    if (construct != (m->name == "<init>")) Violation(call, "constructor mismatch: " + m->name);
    char returns = ReturnKind(m->descriptor);
    // The wanted kind comes from the Call form: CallIntMethod on a method ending in ")Z" is
    // reported, since 'Z' is not 'I'. A constructor skips this check because it is called through
    // a form that returns an object.
    if (!construct && returns != wanted)
        Violation(call, std::string("the method returns ") + returns + ", called through " + call);
    std::vector<char> kinds = ParameterKinds(m->descriptor);
    std::vector<std::string> types = ParameterTypes(m->descriptor);
    // A copy of the arguments in which references are replaced by the objects behind them.
    // InvokeJava and the behaviours it runs receive Obj pointers and not JNI references.
    std::vector<jvalue> resolved(kinds.size());
    std::string argsJson = "[";
    for (size_t i = 0; i < kinds.size(); ++i) {
        resolved[i] = args[i];
        if (kinds[i] == 'L') {
            Obj* o = Resolve(e, args[i].l, call);
            resolved[i].l = (jobject)o;
            // A null argument fits any reference type and is not checked.
            if (o && i < types.size() && !IsOfType(o, types[i]))
                Violation(call, "argument " + std::to_string(i + 1) + " of " + m->name + " is not a " + types[i] +
                                    ": " + Describe(o));
            argsJson += (i ? "," : "") + Describe(o);
        } else {
            argsJson += (i ? "," : "") + std::to_string(kinds[i] == 'J' ? args[i].j : args[i].i);
        }
    }
    argsJson += "]";
    // Written before the method runs, so whatever the method logs itself follows this entry.
    LogEvent(call)
        .Text("class", m->owner->name)
        .Text("method", m->name)
        .Text("descriptor", m->descriptor)
        .Raw("target", Describe(self ? self
                                : k  ? MirrorOf(k)
                                     : nullptr))
        .Raw("args", argsJson)
        .Write();
    if (construct) {
        // The object exists before the constructor runs, because the constructor needs it as self.
        self = NewObj(OBJ_INSTANCE, k);
        // An abstract class or interface cannot be instantiated. The exception is left pending,
        // the constructor is not run and the caller gets null.
        if (k->flags & (ACC_ABSTRACT | ACC_INTERFACE)) {
            ThrowNamed(e, "java.lang.InstantiationException", DottedName(k->name));
            return result;
        }
    }
    jvalue r = InvokeJava(e, m, self, resolved.data());
    // With an exception pending the method's value is dropped and the zero result is returned, so
    // a failed NewObject gives null even though the object was created.
    if (e->pending) {
        LogEvent("threw")
            .Text("call", call)
            .Text("method", m->name)
            .Utf16("exception", ThrowableText(e->pending).data(), ThrowableText(e->pending).size())
            .Write();
        return result;
    }
    // A constructor returns void; the value of NewObject is the object it initialized.
    if (construct) r.l = (jobject)self;
    if (construct || returns == 'L') {
        LogEvent("returned").Text("call", call).Text("method", m->name).Raw("value", Describe((Obj*)r.l)).Write();
        // The method returned a bare Obj pointer. Native code must get a reference that belongs to
        // its own environment, so one is made here.
        result.l = NewLocal(e, (Obj*)r.l);
        return result;
    }
    return r;
}

// The counterpart of ReadArgs for the A forms: copies as many jvalues as the descriptor has
// parameters.
std::vector<jvalue> ArrayArgs(jmethodID id, const jvalue* args) {
    std::vector<jvalue> out;
    if (!KnownMethod(id)) return out;
    size_t n = ParameterKinds(((Method*)id)->descriptor).size();
    // A null array for a method with parameters is replaced by zeros, because CallCommon reads one
    // entry for each parameter.
    if (n && !args) return std::vector<jvalue>(n, jvalue{});
    return std::vector<jvalue>(args, args + n);
}

// --- classes ---

jint JNICALL J_GetVersion(JNIEnv* env) {
    Enter(env, "GetVersion");
    LogEvent("GetVersion").Write();
    // Maps the simulated Java release to the JNI version reported. Releases 10 to 18 report
    // 0xA0000, 19 and 20 report their own number (19 << 16 is 0x130000), and 21 to 23 report
    // 0x150000.
    int f = Vm.feature;
    return f <= 5    ? JNI_VERSION_1_4
           : f <= 7  ? JNI_VERSION_1_6
           : f == 8  ? JNI_VERSION_1_8
           : f == 9  ? 0x90000
           : f <= 18 ? 0xA0000
           : f <= 20 ? (f << 16)
           : f < 24  ? 0x150000
                     : 0x180000;
}

jclass JNICALL J_DefineClass(JNIEnv* env, const char* name, jobject loader, const jbyte* buf, jsize len) {
    Env* e = Enter(env, "DefineClass");
    Obj* l = Resolve(e, loader, "DefineClass");
    LogEvent ev("DefineClass");
    ev.Text("name", name).Raw("loader", Describe(l)).Number("size", len);
    if (buf && len > 0) ev.Checksum("crc32", buf, (size_t)len);
    // A class file starts with a four-byte magic number, then the minor and the major version as
    // big-endian 16-bit values. Bytes 4 to 7 of 00 00 00 34 are logged as "52.0".
    if (buf && len >= 8) {
        const unsigned char* b = (const unsigned char*)buf;
        ev.Text("version", std::to_string((b[6] << 8) | b[7]) + "." + std::to_string((b[4] << 8) | b[5]));
    }
    if (!buf && len > 0) Violation("DefineClass", "null buffer");
    Klass* k = DefineFromBytes(e, name, l, buf, len);
    // A null class comes with an exception left pending in the environment, and its text completes
    // the log entry.
    if (!k) {
        Chars text = ThrowableText(e->pending);
        ev.Utf16("exception", text.data(), text.size()).Write();
        return nullptr;
    }
    ev.Number("methods", (long long)k->methods.size()).Write();
    return NewLocal(e, MirrorOf(k));
}

jclass JNICALL J_FindClass(JNIEnv* env, const char* name) {
    Env* e = Enter(env, "FindClass");
    LogEvent ev("FindClass");
    ev.Text("name", name);
    if (!name) {
        Violation("FindClass", "null name");
        return nullptr;
    }
    // The script value is a comma-separated list. The added commas at both ends let the search
    // below match whole names, so listing "a/Foo" does not hide "a/FooBar".
    std::string missing = "," + ScriptText("findclass.missing", "") + ",";
    Klass* k = FindKlass(name);
    // JNI wants slashes, as in "java/lang/String". The dotted form is reported, and the lookup
    // result is then handled as usual.
    if (strchr(name, '.')) Violation("FindClass", std::string("class name in dotted form: ") + name);
    if (k && k->loader) k = nullptr;  // only the boot and system loaders' classes are seen from native code
    if (!k || missing.find("," + std::string(name) + ",") != std::string::npos) {
        ThrowNamed(e, "java.lang.NoClassDefFoundError", name);
        ev.Text("exception", std::string("java.lang.NoClassDefFoundError: ") + name).Write();
        return nullptr;
    }
    ev.Write();
    return NewLocal(e, MirrorOf(k));
}

jclass JNICALL J_GetSuperclass(JNIEnv* env, jclass c) {
    Env* e = Enter(env, "GetSuperclass");
    Klass* k = ClassOf(e, c, "GetSuperclass");
    // Null without an exception when the class has no superclass, as for java.lang.Object and
    // interfaces.
    return k && k->super ? NewLocal(e, MirrorOf(k->super)) : nullptr;
}

jboolean JNICALL J_IsAssignableFrom(JNIEnv* env, jclass a, jclass b) {
    Env* e = Enter(env, "IsAssignableFrom");
    Klass* ka = ClassOf(e, a, "IsAssignableFrom");
    Klass* kb = ClassOf(e, b, "IsAssignableFrom");
    // Asks whether the first class can be cast to the second; swapping the arguments would reverse
    // the question.
    return ka && kb && IsSubclass(ka, kb);
}

// --- exceptions ---

jint JNICALL J_Throw(JNIEnv* env, jthrowable t) {
    Env* e = Enter(env, "Throw");
    Obj* o = Resolve(e, t, "Throw");
    if (!o) return JNI_ERR;
    // Replaces whatever was pending. Enter has already reported the case of an earlier exception,
    // since Throw is not among the calls allowed then.
    e->pending = o;
    LogEvent("Throw").Raw("exception", Describe(o)).Write();
    return JNI_OK;
}

jint JNICALL J_ThrowNew(JNIEnv* env, jclass c, const char* message) {
    Env* e = Enter(env, "ThrowNew");
    Klass* k = ClassOf(e, c, "ThrowNew");
    if (!k) return JNI_ERR;
    e->pending = NewThrowable(k->name, message);
    LogEvent("ThrowNew").Text("class", k->name).Text("message", message).Write();
    return JNI_OK;
}

jthrowable JNICALL J_ExceptionOccurred(JNIEnv* env) {
    Env* e = Enter(env, "ExceptionOccurred", true);
    LogEvent("ExceptionOccurred").Bool("pending", e->pending != nullptr).Write();
    // Hands out a new local reference and leaves the exception pending, so the caller still has to
    // clear it before most other calls.
    return NewLocal(e, e->pending);
}

void JNICALL J_ExceptionDescribe(JNIEnv* env) {
    Env* e = Enter(env, "ExceptionDescribe", true);
    LogEvent ev("ExceptionDescribe");
    if (e->pending) {
        Chars text = ThrowableText(e->pending);
        ev.Utf16("exception", text.data(), text.size()).Text("stackTrace", e->pending->stack);
    } else {
        ev.Null("exception");
    }
    ev.Write();
    e->pending = nullptr;  // describing clears, as the VM's does
}

void JNICALL J_ExceptionClear(JNIEnv* env) {
    Env* e = Enter(env, "ExceptionClear", true);
    LogEvent("ExceptionClear").Bool("pending", e->pending != nullptr).Write();
    e->pending = nullptr;
}

jboolean JNICALL J_ExceptionCheck(JNIEnv* env) {
    Env* e = Enter(env, "ExceptionCheck", true);
    LogEvent("ExceptionCheck").Bool("pending", e->pending != nullptr).Write();
    return e->pending ? JNI_TRUE : JNI_FALSE;
}

void JNICALL J_FatalError(JNIEnv* env, const char* message) {
    Enter(env, "FatalError", true);
    // Written first because the next line ends the process and nothing after it runs.
    LogEvent("FatalError").Text("message", message).Write();
    ExitProcess(134);
}

// --- references ---

jobject JNICALL J_NewGlobalRef(JNIEnv* env, jobject ref) {
    Env* e = Enter(env, "NewGlobalRef");
    Obj* o = Resolve(e, ref, "NewGlobalRef");
    // The new reference is independent of the one passed in and stays valid after that one is
    // deleted, until DeleteGlobalRef marks it.
    jobject g = NewGlobal(o);
    LogEvent("NewGlobalRef").Raw("object", Describe(o)).Write();
    return g;
}

void JNICALL J_DeleteGlobalRef(JNIEnv* env, jobject ref) {
    Enter(env, "DeleteGlobalRef", true);
    // Deleting null is allowed and leaves no log entry.
    if (!ref) return;
    // Uses FindRef rather than Resolve to get the record itself: its kind and deleted flag tell a
    // wrong kind of reference from one deleted twice.
    Ref* r = FindRef(ref);
    LogEvent("DeleteGlobalRef").Write();
    if (!r || r->kind != REF_GLOBAL)
        Violation("DeleteGlobalRef", "not a global reference");
    else if (r->deleted)
        Violation("DeleteGlobalRef", "global reference deleted twice");
    else
        r->deleted = true;
}

void JNICALL J_DeleteLocalRef(JNIEnv* env, jobject ref) {
    Env* e = Enter(env, "DeleteLocalRef", true);
    if (!ref) return;
    // A deleted reference keeps its record with the flag set. That is how a second deletion is
    // recognized, and why the object can still be described in the log line at the end.
    Ref* r = FindRef(ref);
    if (!r || r->kind != REF_LOCAL)
        Violation("DeleteLocalRef", "not a local reference");
    else if (r->deleted)
        Violation("DeleteLocalRef", "local reference deleted twice or stale");
    else if (r->owner != e)
        Violation("DeleteLocalRef", "local reference of another thread");
    else
        r->deleted = true;
    LogEvent("DeleteLocalRef").Raw("object", r ? Describe(r->obj) : std::string("null")).Write();
}

jboolean JNICALL J_IsSameObject(JNIEnv* env, jobject a, jobject b) {
    Env* e = Enter(env, "IsSameObject");
    Obj* oa = Resolve(e, a, "IsSameObject");
    Obj* ob = Resolve(e, b, "IsSameObject");
    LogEvent("IsSameObject").Raw("a", Describe(oa)).Raw("b", Describe(ob)).Write();
    // Compares the objects and not the handles, since two references to one object are different
    // values. Two null references count as the same.
    return oa == ob;
}

jobject JNICALL J_NewLocalRef(JNIEnv* env, jobject ref) {
    Env* e = Enter(env, "NewLocalRef");
    return NewLocal(e, Resolve(e, ref, "NewLocalRef"));
}

jint JNICALL J_PushLocalFrame(JNIEnv* env, jint capacity) {
    Env* e = Enter(env, "PushLocalFrame", true);
    LogEvent("PushLocalFrame").Number("capacity", capacity).Write();
    Guard g;
    // Remembers how many local references exist now. References made later get higher indexes:
    // with 5 present, the frame covers index 5 onward.
    e->frames.push_back(e->locals.size());
    return JNI_OK;
}

// Frees the frame's local references; the result gets a new one in the frame below.
jobject JNICALL J_PopLocalFrame(JNIEnv* env, jobject result) {
    Env* e = Enter(env, "PopLocalFrame", true);
    // Must be resolved before the frame's references are marked deleted, because the result
    // usually is one of them.
    Obj* keep = Resolve(e, result, "PopLocalFrame");
    LogEvent("PopLocalFrame").Raw("result", Describe(keep)).Write();
    Guard g;
    if (e->frames.empty()) {
        Violation("PopLocalFrame", "no frame pushed");
        return NewLocal(e, keep);
    }
    // The entries are marked and stay in the list, so the start indexes saved for outer frames
    // remain correct.
    for (size_t i = e->frames.back(); i < e->locals.size(); ++i) e->locals[i]->deleted = true;
    e->frames.pop_back();
    // Made after the frame is gone, so the new reference belongs to the enclosing frame and
    // survives this pop.
    return NewLocal(e, keep);
}

jint JNICALL J_EnsureLocalCapacity(JNIEnv* env, jint) {
    Enter(env, "EnsureLocalCapacity");
    // No capacity limit is modelled, so every request succeeds.
    return JNI_OK;
}

jobjectRefType JNICALL J_GetObjectRefType(JNIEnv* env, jobject ref) {
    Enter(env, "GetObjectRefType");
    Ref* r = FindRef(ref);
    // Checks the flag directly instead of resolving, so asking about a deleted reference is
    // answered and not reported as misuse.
    if (!r || r->deleted) return JNIInvalidRefType;
    return r->kind == REF_GLOBAL ? JNIGlobalRefType : JNILocalRefType;
}

// --- objects and methods ---

jobject __cdecl J_NewObject(JNIEnv* env, jclass c, jmethodID id, ...) {
    va_list ap;
    va_start(ap, id);
    // The arguments are read here because the va_list is tied to this function's own parameters.
    // CallCommon then sees the same array whichever form was used.
    std::vector<jvalue> args = ReadArgs(id, ap);
    va_end(ap);
    return CallCommon(env, "NewObject", c, id, args.data(), false, 'V', true).l;
}
jobject JNICALL J_NewObjectV(JNIEnv* env, jclass c, jmethodID id, va_list ap) {
    std::vector<jvalue> args = ReadArgs(id, ap);
    return CallCommon(env, "NewObjectV", c, id, args.data(), false, 'V', true).l;
}
jobject JNICALL J_NewObjectA(JNIEnv* env, jclass c, jmethodID id, const jvalue* a) {
    std::vector<jvalue> args = ArrayArgs(id, a);
    return CallCommon(env, "NewObjectA", c, id, args.data(), false, 'V', true).l;
}

jclass JNICALL J_GetObjectClass(JNIEnv* env, jobject ref) {
    Env* e = Enter(env, "GetObjectClass");
    Obj* o = Resolve(e, ref, "GetObjectClass");
    if (!o) {
        if (!ref) Violation("GetObjectClass", "null object");
        return nullptr;
    }
    LogEvent("GetObjectClass").Raw("object", Describe(o)).Text("class", o->klass->name).Write();
    return NewLocal(e, MirrorOf(o->klass));
}

jboolean JNICALL J_IsInstanceOf(JNIEnv* env, jobject ref, jclass c) {
    Env* e = Enter(env, "IsInstanceOf");
    Obj* o = Resolve(e, ref, "IsInstanceOf");
    Klass* k = ClassOf(e, c, "IsInstanceOf");
    // JNI treats a null reference as an instance of every class, so null gives true.
    return !o || (k && IsSubclass(o->klass, k));
}

// Shared lookup behind GetMethodID and GetStaticMethodID. It returns null with NoSuchMethodError
// pending when no suitable method is found, and null with a violation when the name or descriptor
// is null.
jmethodID LookUp(JNIEnv* env, const char* call, jclass c, const char* name, const char* sig, bool isStatic) {
    Env* e = Enter(env, call);
    Klass* k = ClassOf(e, c, call);
    LogEvent ev(call);
    ev.Text("class", k ? k->name.c_str() : nullptr).Text("name", name).Text("descriptor", sig);
    if (!k || !name || !sig) {
        if (!name || !sig) Violation(call, "null name or descriptor");
        ev.Write();
        return nullptr;
    }
    bool constructor = !strcmp(name, "<init>");
    Method* m = FindMethod(k, name, sig, !constructor);
    std::string missing = "," + ScriptText("method.missing", "") + ",";
    // The script hides methods by the class that declares them, in the form
    // "java/lang/Class.getName". The descriptor is not part of the entry, so every overload of
    // that name is hidden.
    if (m && missing.find("," + m->owner->name + "." + name + ",") != std::string::npos) m = nullptr;
    // A method that exists but is static when an instance method was asked for, or the reverse,
    // counts as not found.
    if (!m || ((m->flags & ACC_STATIC) != 0) != isStatic || (isStatic && constructor)) {
        ThrowNamed(e, "java.lang.NoSuchMethodError", name);
        ev.Text("exception", std::string("java.lang.NoSuchMethodError: ") + name).Write();
        return nullptr;
    }
    ev.Text("owner", m->owner->name).Write();
    // The ID is the address of the Method, which CallCommon checks against the registered set when
    // it comes back.
    return (jmethodID)m;
}

jmethodID JNICALL J_GetMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return LookUp(env, "GetMethodID", c, name, sig, false);
}
jmethodID JNICALL J_GetStaticMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    return LookUp(env, "GetStaticMethodID", c, name, sig, true);
}

// Defines the variadic, va_list and array forms of one Call function. Kind is the return letter
// CallCommon expects and Field the jvalue member holding the result; the two must agree, or the
// value is read from the wrong member.
#define CALL_FORMS(R, Name, Static, Kind, Field)                                             \
    R __cdecl J_##Name(JNIEnv* env, jobject t, jmethodID id, ...) {                          \
        va_list ap;                                                                          \
        va_start(ap, id);                                                                    \
        std::vector<jvalue> args = ReadArgs(id, ap);                                         \
        va_end(ap);                                                                          \
        return (R)CallCommon(env, #Name, t, id, args.data(), Static, Kind, false).Field;     \
    }                                                                                        \
    R JNICALL J_##Name##V(JNIEnv* env, jobject t, jmethodID id, va_list ap) {                \
        std::vector<jvalue> args = ReadArgs(id, ap);                                         \
        return (R)CallCommon(env, #Name "V", t, id, args.data(), Static, Kind, false).Field; \
    }                                                                                        \
    R JNICALL J_##Name##A(JNIEnv* env, jobject t, jmethodID id, const jvalue* a) {           \
        std::vector<jvalue> args = ArrayArgs(id, a);                                         \
        return (R)CallCommon(env, #Name "A", t, id, args.data(), Static, Kind, false).Field; \
    }

// Object, int, boolean and void returns are covered. The Call functions for other return types
// keep their Unexpected stubs.
CALL_FORMS(jobject, CallObjectMethod, false, 'L', l)
CALL_FORMS(jobject, CallStaticObjectMethod, true, 'L', l)
CALL_FORMS(jint, CallIntMethod, false, 'I', i)
CALL_FORMS(jint, CallStaticIntMethod, true, 'I', i)
CALL_FORMS(jboolean, CallBooleanMethod, false, 'Z', z)
CALL_FORMS(jboolean, CallStaticBooleanMethod, true, 'Z', z)

#define VOID_FORMS(Name, Static)                                                      \
    void __cdecl J_##Name(JNIEnv* env, jobject t, jmethodID id, ...) {                \
        va_list ap;                                                                   \
        va_start(ap, id);                                                             \
        std::vector<jvalue> args = ReadArgs(id, ap);                                  \
        va_end(ap);                                                                   \
        CallCommon(env, #Name, t, id, args.data(), Static, 'V', false);               \
    }                                                                                 \
    void JNICALL J_##Name##V(JNIEnv* env, jobject t, jmethodID id, va_list ap) {      \
        std::vector<jvalue> args = ReadArgs(id, ap);                                  \
        CallCommon(env, #Name "V", t, id, args.data(), Static, 'V', false);           \
    }                                                                                 \
    void JNICALL J_##Name##A(JNIEnv* env, jobject t, jmethodID id, const jvalue* a) { \
        std::vector<jvalue> args = ArrayArgs(id, a);                                  \
        CallCommon(env, #Name "A", t, id, args.data(), Static, 'V', false);           \
    }

VOID_FORMS(CallVoidMethod, false)
VOID_FORMS(CallStaticVoidMethod, true)

// --- strings ---

jstring JNICALL J_NewString(JNIEnv* env, const jchar* units, jsize count) {
    Env* e = Enter(env, "NewString");
    // Null characters with a count of zero are valid and make an empty string.
    if (count < 0 || (!units && count > 0)) {
        Violation("NewString", "bad characters or count");
        return nullptr;
    }
    // Asked after the argument check, so a rejected call does not advance the scripted failure
    // count.
    if (FailScripted("NewString")) {
        ThrowNamed(e, "java.lang.OutOfMemoryError", "Java heap space");
        LogEvent("NewString").Text("exception", "java.lang.OutOfMemoryError: Java heap space").Write();
        return nullptr;
    }
    Obj* s = NewStringObj(units, (size_t)count);
    LogEvent("NewString").Utf16("value", units, (size_t)count).Write();
    return NewLocal(e, s);
}

// Resolves a reference that must be a string. Null means a failure, and a null reference or an
// object of another kind is reported here.
Obj* StringOf(Env* e, jstring ref, const char* call) {
    Obj* o = Resolve(e, ref, call);
    if (!o) {
        if (!ref) Violation(call, "null string");
        return nullptr;
    }
    if (o->kind != OBJ_STRING) {
        Violation(call, "not a string: " + Describe(o));
        return nullptr;
    }
    return o;
}

jsize JNICALL J_GetStringLength(JNIEnv* env, jstring s) {
    Env* e = Enter(env, "GetStringLength");
    Obj* o = StringOf(e, s, "GetStringLength");
    LogEvent("GetStringLength").Number("length", o ? (long long)o->chars.size() : 0).Write();
    return o ? (jsize)o->chars.size() : 0;
}

const jchar* JNICALL J_GetStringChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    Env* e = Enter(env, "GetStringChars");
    Obj* o = StringOf(e, s, "GetStringChars");
    if (!o) return nullptr;
    // The caller gets its own copy with one extra unit for a terminating zero, so writing to it
    // does not change the string. ReleaseStringChars frees it.
    jchar* copy = new jchar[o->chars.size() + 1];
    if (!o->chars.empty()) memcpy(copy, o->chars.data(), o->chars.size() * sizeof(jchar));
    copy[o->chars.size()] = 0;
    if (isCopy) *isCopy = JNI_TRUE;
    {
        Guard g;
        (*outstandingChars)[copy] = o;
    }
    LogEvent("GetStringChars").Utf16("value", o->chars.data(), o->chars.size()).Write();
    return copy;
}

// Shared bookkeeping of both release functions; the caller frees the memory, because the element
// type differs. Allowed with an exception pending, as cleanup code needs.
void ReleaseChars(JNIEnv* env, const char* call, jstring s, const void* chars) {
    Env* e = Enter(env, call, true);
    Obj* o = StringOf(e, s, call);
    Guard g;
    auto it = outstandingChars->find(chars);
    if (it == outstandingChars->end()) {
        Violation(call, "characters not taken from a string or released twice");
        return;
    }
    // Characters given back with the wrong string are reported, but the entry is still removed, so
    // the copy no longer counts as outstanding.
    if (it->second != o) Violation(call, "characters released with another string");
    outstandingChars->erase(it);
    LogEvent(call).Write();
}

void JNICALL J_ReleaseStringChars(JNIEnv* env, jstring s, const jchar* chars) {
    ReleaseChars(env, "ReleaseStringChars", s, chars);
    delete[] chars;
}

jstring JNICALL J_NewStringUTF(JNIEnv* env, const char* text) {
    Env* e = Enter(env, "NewStringUTF");
    LogEvent("NewStringUTF")
        .Raw("value", text ? JsonUtf16(Utf8ToChars(text).data(), Utf8ToChars(text).size()) : std::string("null"))
        .Write();
    if (!text) return nullptr;
    Chars c = Utf8ToChars(text);
    return NewLocal(e, NewStringObj(c.data(), c.size()));
}

jsize JNICALL J_GetStringUTFLength(JNIEnv* env, jstring s) {
    Env* e = Enter(env, "GetStringUTFLength");
    Obj* o = StringOf(e, s, "GetStringUTFLength");
    // Counts encoded bytes without the terminator, so a caller that needs a C string must add one.
    // A single E9 unit counts as 2.
    return o ? (jsize)CharsToUtf8(o->chars).size() : 0;
}

const char* JNICALL J_GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    Env* e = Enter(env, "GetStringUTFChars");
    Obj* o = StringOf(e, s, "GetStringUTFChars");
    if (!o) return nullptr;
    std::string utf = CharsToUtf8(o->chars);
    char* copy = new char[utf.size() + 1];
    // Copies the terminating zero along with the text, hence the extra byte.
    memcpy(copy, utf.c_str(), utf.size() + 1);
    if (isCopy) *isCopy = JNI_TRUE;
    Guard g;
    (*outstandingChars)[copy] = o;
    return copy;
}

void JNICALL J_ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
    ReleaseChars(env, "ReleaseStringUTFChars", s, chars);
    delete[] chars;
}

// --- arrays ---

Obj* ArrayOf(Env* e, jarray ref, const char* call, ObjKind kind) {
    Obj* o = Resolve(e, ref, call);
    if (!o) {
        if (!ref) Violation(call, "null array");
        return nullptr;
    }
    // GetArrayLength passes the byte array kind but applies to object arrays too, so it is let
    // through by its call name. Changing that string in J_GetArrayLength would break this
    // exception.
    if (o->kind != kind &&
        !(kind == OBJ_BYTE_ARRAY && o->kind == OBJ_OBJECT_ARRAY && !strcmp(call, "GetArrayLength"))) {
        Violation(call, "not an array of the expected type: " + Describe(o));
        return nullptr;
    }
    return o;
}

jsize JNICALL J_GetArrayLength(JNIEnv* env, jarray a) {
    Env* e = Enter(env, "GetArrayLength");
    Obj* o = ArrayOf(e, a, "GetArrayLength", OBJ_BYTE_ARRAY);
    if (!o) return 0;
    // Bytes and elements are kept in separate vectors, and the kind tells which one holds the
    // contents.
    jsize length = (jsize)(o->kind == OBJ_BYTE_ARRAY ? o->bytes.size() : o->elements.size());
    LogEvent("GetArrayLength").Number("array", o->id).Number("length", length).Write();
    return length;
}

jobjectArray JNICALL J_NewObjectArray(JNIEnv* env, jsize length, jclass c, jobject initial) {
    Env* e = Enter(env, "NewObjectArray");
    Klass* k = ClassOf(e, c, "NewObjectArray");
    Obj* init = Resolve(e, initial, "NewObjectArray");
    LogEvent ev("NewObjectArray");
    ev.Number("length", length).Text("class", k ? k->name.c_str() : nullptr).Raw("initial", Describe(init));
    if (!k) {
        ev.Write();
        return nullptr;
    }
    if (length < 0) {
        ThrowNamed(e, "java.lang.NegativeArraySizeException", std::to_string(length));
        ev.Text("exception", "java.lang.NegativeArraySizeException: " + std::to_string(length)).Write();
        return nullptr;
    }
    if (FailScripted("NewObjectArray")) {
        ThrowNamed(e, "java.lang.OutOfMemoryError", "Java heap space");
        ev.Text("exception", "java.lang.OutOfMemoryError: Java heap space").Write();
        return nullptr;
    }
    Obj* a = NewObj(OBJ_OBJECT_ARRAY, FindKlass("java/lang/Object"));
    // The element class is kept apart from the array's own class, which is plain Object here.
    // SetObjectArrayElement and IsOfType check against it.
    a->elementClass = k;
    // Every slot starts with the same object, not with copies, or with null when no initial value
    // was given.
    a->elements.assign((size_t)length, init);
    ev.Number("id", a->id).Write();
    return NewLocal(e, a);
}

jobject JNICALL J_GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index) {
    Env* e = Enter(env, "GetObjectArrayElement");
    Obj* o = ArrayOf(e, a, "GetObjectArrayElement", OBJ_OBJECT_ARRAY);
    if (!o) return nullptr;
    // The sign is tested first because a negative index cast to size_t would become a huge number.
    if (index < 0 || (size_t)index >= o->elements.size()) {
        ThrowNamed(
            e, "java.lang.ArrayIndexOutOfBoundsException",
            "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(o->elements.size()));
        return nullptr;
    }
    return NewLocal(e, o->elements[(size_t)index]);
}

void JNICALL J_SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index, jobject value) {
    Env* e = Enter(env, "SetObjectArrayElement");
    Obj* o = ArrayOf(e, a, "SetObjectArrayElement", OBJ_OBJECT_ARRAY);
    Obj* v = Resolve(e, value, "SetObjectArrayElement");
    LogEvent("SetObjectArrayElement")
        .Number("array", o ? o->id : 0)
        .Number("index", index)
        .Raw("value", Describe(v))
        .Write();
    if (!o) return;
    if (index < 0 || (size_t)index >= o->elements.size()) {
        ThrowNamed(
            e, "java.lang.ArrayIndexOutOfBoundsException",
            "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(o->elements.size()));
        return;
    }
    // Null can be stored in any array. Another value must be an instance of the element class,
    // otherwise the slot keeps its old value and an exception is pending.
    if (v && !IsSubclass(v->klass, o->elementClass)) {
        ThrowNamed(e, "java.lang.ArrayStoreException", DottedName(v->klass->name));
        return;
    }
    o->elements[(size_t)index] = v;
}

jbyteArray JNICALL J_NewByteArray(JNIEnv* env, jsize length) {
    Env* e = Enter(env, "NewByteArray");
    LogEvent ev("NewByteArray");
    ev.Number("length", length);
    if (length < 0) {
        ThrowNamed(e, "java.lang.NegativeArraySizeException", std::to_string(length));
        ev.Text("exception", "java.lang.NegativeArraySizeException: " + std::to_string(length)).Write();
        return nullptr;
    }
    // The scripted limit simulates a small heap: with heap.max_array at 1000, a length of 1000
    // works and 1001 runs out of memory. The default is the largest jsize, which no length
    // exceeds. FailScripted stands first so that calls over the limit are counted too.
    if (FailScripted("NewByteArray") || length > ScriptNumber("heap.max_array", 0x7FFFFFFF)) {
        ThrowNamed(e, "java.lang.OutOfMemoryError", "Java heap space");
        ev.Text("exception", "java.lang.OutOfMemoryError: Java heap space").Write();
        return nullptr;
    }
    Obj* a = NewObj(OBJ_BYTE_ARRAY, FindKlass("java/lang/Object"));
    // Java arrays start zeroed.
    a->bytes.assign((size_t)length, 0);
    ev.Number("id", a->id).Write();
    return NewLocal(e, a);
}

}  // namespace

// Builds either kind of buffer. A null backing marks a direct buffer described by address and
// capacity; otherwise the contents are those of the backing byte array. The memory at address is
// not copied, so it must outlive the buffer's use.
Obj* NewByteBufferObj(const jbyte* address, jlong capacity, Obj* backing) {
    Obj* b = NewObj(OBJ_BYTE_BUFFER, BuiltinClass("java/nio/ByteBuffer"));
    b->address = address;
    b->capacity = capacity;
    b->backing = backing;
    return b;
}

// {"length", "crc32"} of the bytes the buffer shows, as the record of an array, with "direct"
// and, for a direct buffer, "inImage": whether its memory lies inside the loaded executable's
// image (a view of a resource rather than a copy). "null" for null.
std::string BufferJson(Obj* b) {
    if (!b) return "null";
    if (b->kind != OBJ_BYTE_BUFFER) return "{\"notABuffer\":true}";
    // A buffer over an array is described by the whole array.
    if (b->backing) {
        const std::vector<jbyte>& bytes = b->backing->bytes;
        return "{\"length\":" + std::to_string(bytes.size()) + ",\"crc32\":\"" + Crc32Hex(bytes.data(), bytes.size()) +
               "\",\"direct\":false}";
    }
    // Null asks for the module of the process's executable, also when this code runs inside a DLL.
    HMODULE image = GetModuleHandleA(nullptr);
    MEMORY_BASIC_INFORMATION info = {};
    // For memory of a mapped image, VirtualQuery reports the image's base as the allocation base,
    // and a module handle is that same base. Heap memory has another allocation base, so a copy
    // gives false.
    bool inImage = b->address && VirtualQuery(b->address, &info, sizeof info) && info.AllocationBase == (void*)image;
    return "{\"length\":" + std::to_string((long long)b->capacity) + ",\"crc32\":\"" +
           Crc32Hex(b->address, (size_t)b->capacity) +
           "\",\"direct\":true,\"inImage\":" + (inImage ? "true" : "false") + "}";
}

namespace {

jobject JNICALL J_NewDirectByteBuffer(JNIEnv* env, void* address, jlong capacity) {
    Env* e = Enter(env, "NewDirectByteBuffer");
    LogEvent ev("NewDirectByteBuffer");
    ev.Number("capacity", (long long)capacity);
    // A Java buffer's capacity is an int, so a larger value is refused although the parameter is a
    // jlong. A null address is accepted with capacity 0.
    if (capacity < 0 || capacity > 0x7FFFFFFF || (!address && capacity)) {
        Violation("NewDirectByteBuffer",
                  "a capacity of " + std::to_string((long long)capacity) + (address ? "" : " at a null address"));
        ev.Write();
        return nullptr;
    }
    if (FailScripted("NewDirectByteBuffer")) {  // a VM without direct buffers: null, nothing pending
        ev.Bool("refused", true).Write();
        return nullptr;
    }
    Obj* b = NewByteBufferObj((const jbyte*)address, capacity, nullptr);
    ev.Number("id", b->id).Write();
    return NewLocal(e, b);
}

void* JNICALL J_GetDirectBufferAddress(JNIEnv* env, jobject buffer) {
    Env* e = Enter(env, "GetDirectBufferAddress");
    Obj* b = Resolve(e, buffer, "GetDirectBufferAddress");
    // Null also for a buffer backed by an array, which has no direct address. The caller must test
    // for it.
    return b && b->kind == OBJ_BYTE_BUFFER && !b->backing ? (void*)b->address : nullptr;
}

jlong JNICALL J_GetDirectBufferCapacity(JNIEnv* env, jobject buffer) {
    Env* e = Enter(env, "GetDirectBufferCapacity");
    Obj* b = Resolve(e, buffer, "GetDirectBufferCapacity");
    // -1 marks something that is not a direct buffer, since 0 is a valid capacity.
    return b && b->kind == OBJ_BYTE_BUFFER && !b->backing ? b->capacity : -1;
}

bool Region(Env* e, Obj* o, jsize start, jsize length) {
    // Both values are known to be non-negative when they are added, and as size_t their sum fits
    // even in 32 bits, where two jints could overflow. For 10 bytes, start 6 with length 5 gives
    // 11 and throws, while start 10 with length 0 passes.
    if (start < 0 || length < 0 || (size_t)start + (size_t)length > o->bytes.size()) {
        ThrowNamed(e, "java.lang.ArrayIndexOutOfBoundsException",
                   "Array region " + std::to_string(start) + ".." + std::to_string((long long)start + length) +
                       " out of bounds for length " + std::to_string(o->bytes.size()));
        return false;
    }
    return true;
}

void JNICALL J_SetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize length, const jbyte* buf) {
    Env* e = Enter(env, "SetByteArrayRegion");
    Obj* o = ArrayOf(e, a, "SetByteArrayRegion", OBJ_BYTE_ARRAY);
    LogEvent ev("SetByteArrayRegion");
    ev.Number("array", o ? o->id : 0).Number("start", start).Number("length", length);
    // Logged before the bounds are checked, so the entry shows what the caller tried to write even
    // when the call then fails.
    if (buf && length > 0) ev.Checksum("crc32", buf, (size_t)length);
    ev.Write();
    if (!o) return;
    if (!buf && length > 0) {
        Violation("SetByteArrayRegion", "null buffer");
        return;
    }
    // An empty region is checked but not copied, because bytes[start] does not exist when start
    // equals the array's size.
    if (Region(e, o, start, length) && length > 0) memcpy(&o->bytes[(size_t)start], buf, (size_t)length);
}

void JNICALL J_GetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize length, jbyte* buf) {
    Env* e = Enter(env, "GetByteArrayRegion");
    Obj* o = ArrayOf(e, a, "GetByteArrayRegion", OBJ_BYTE_ARRAY);
    if (o && Region(e, o, start, length) && length > 0) memcpy(buf, &o->bytes[(size_t)start], (size_t)length);
}

// --- natives, VM ---

jint JNICALL J_RegisterNatives(JNIEnv* env, jclass c, const JNINativeMethod* table, jint count) {
    Env* e = Enter(env, "RegisterNatives");
    Klass* k = ClassOf(e, c, "RegisterNatives");
    std::string list = "[";
    // Builds the log text before any checks, so a refused table is recorded as well. The function
    // address is reduced to whether there is one, since addresses differ between runs.
    for (jint i = 0; table && i < count; ++i)
        list += std::string(i ? "," : "") + "{\"name\":" + JsonAnsi(table[i].name) +
                ",\"signature\":" + JsonAnsi(table[i].signature) +
                ",\"function\":" + (table[i].fnPtr ? "true" : "false") + "}";
    list += "]";
    LogEvent ev("RegisterNatives");
    ev.Text("class", k ? k->name.c_str() : nullptr).Number("count", count).Raw("methods", list);
    if (!k || !table || count <= 0) {
        Violation("RegisterNatives", "no class or no methods");
        ev.Write();
        return JNI_ERR;
    }
    bool refuse = ScriptText("registernatives", "ok") == "refuse";
    // First pass, which only checks. An entry must name a method of the class that is declared
    // native and must supply a function; the first one that fails ends the call with
    // NoSuchMethodError pending.
    for (jint i = 0; i < count; ++i) {
        Method* m =
            table[i].name && table[i].signature ? FindMethod(k, table[i].name, table[i].signature, false) : nullptr;
        if (refuse || !m || !(m->flags & ACC_NATIVE) || !table[i].fnPtr) {
            std::string what =
                std::string("Method '") + (table[i].name ? table[i].name : "?") + "' name or signature does not match";
            ThrowNamed(e, "java.lang.NoSuchMethodError", what);
            ev.Text("exception", "java.lang.NoSuchMethodError: " + what).Write();
            return JNI_ERR;
        }
    }
    // Second pass, reached when every entry was accepted, so a failing table binds none of its
    // functions. The lookup repeats the one above and therefore finds a method.
    for (jint i = 0; i < count; ++i) FindMethod(k, table[i].name, table[i].signature, false)->native = table[i].fnPtr;
    ev.Write();
    return JNI_OK;
}

jint JNICALL J_UnregisterNatives(JNIEnv* env, jclass c) {
    Env* e = Enter(env, "UnregisterNatives");
    Klass* k = ClassOf(e, c, "UnregisterNatives");
    if (k)
        for (Method* m : k->methods) m->native = nullptr;
    return JNI_OK;
}

jint JNICALL J_GetJavaVM(JNIEnv* env, JavaVM** vm) {
    Enter(env, "GetJavaVM");
    // The address of the one shared Vm record serves as the JavaVM handle.
    if (vm) *vm = (JavaVM*)&Vm;
    return JNI_OK;
}

// The single function table shared by the environments. Its slots are filled by InitEnvTable.
JNINativeInterface_ table;

}  // namespace

// Null until the end of InitEnvTable, so an environment that copies it earlier would have no
// functions.
const JNINativeInterface_* EnvTable;

// Reduces each parameter to the letter that tells how it is passed: 'L' for any reference, arrays
// included, 'J', 'D' and 'F' for themselves, and 'I' for the rest. "(Z[JLjava/lang/String;D)V"
// gives I, L, L, D.
std::vector<char> ParameterKinds(const std::string& d) {
    std::vector<char> kinds;
    size_t i = 1;
    while (i < d.size() && d[i] != ')') {
        char c = d[i];
        if (c == '[') {
            while (i < d.size() && d[i] == '[') ++i;
            // An array of objects extends to the semicolon of its class name; for an array of
            // primitives the single step below passes the element letter.
            if (i < d.size() && d[i] == 'L') i = d.find(';', i);
            ++i;
            kinds.push_back('L');
        } else if (c == 'L') {
            i = d.find(';', i);
            i = i == std::string::npos ? d.size() : i + 1;
            kinds.push_back('L');
        } else {
            // Boolean, byte, char, short and int share one kind because they travel as an int in a
            // variadic call.
            kinds.push_back(c == 'J' || c == 'D' || c == 'F' ? c : 'I');
            ++i;
        }
    }
    return kinds;
}

// Unlike ParameterKinds this keeps the exact primitive letter, so a boolean result can be told
// from an int. "()[B" gives 'L', and a descriptor without a return part counts as void.
char ReturnKind(const std::string& d) {
    size_t close = d.find(')');
    if (close == std::string::npos || close + 1 >= d.size()) return 'V';
    char c = d[close + 1];
    return c == '[' ? 'L' : c;
}

// Runs the method's scripted behaviour if it has one. The arguments must already be resolved to
// Obj pointers, as CallCommon does, and a reference in the result is an Obj pointer too. For a
// static method CallCommon passes a null self.
jvalue InvokeJava(Env* env, Method* m, Obj* self, const jvalue* args) {
    jvalue r;
    r.j = 0;
    if (m->behaviour) return m->behaviour(env, m, self, args);
    // A method without a behaviour leaves this entry in the log and returns zero, null or false.
    LogEvent("java-default")
        .Text("class", m->owner->name)
        .Text("method", m->name)
        .Text("descriptor", m->descriptor)
        .Write();
    return r;
}

// A method must be entered here before its ID is accepted by CallCommon. The set has to exist, so
// InitEnvTable comes first.
void RegisterMethodIds(Method* m) {
    Guard g;
    methods->insert(m);
}

void InitEnvTable() {
    // Created before the table is published at the end, since the functions in it use both
    // containers without a null check.
    outstandingChars = new std::map<const void*, Obj*>();
    methods = new std::set<Method*>();
// The slot number is the member's byte offset divided by the pointer size: GetVersion follows four
// reserved pointers and is slot 4. The member's declared type selects the matching stub.
#define FILL_SLOT(name) \
    table.name =        \
        Unexpected<offsetof(JNINativeInterface_, name) / sizeof(void*), decltype(JNINativeInterface_::name)>::Call;
    // Every listed slot gets its stub first and the implemented ones are overwritten afterwards.
    // In the reverse order the stubs would replace the real functions.
    JNI_ENV_SLOTS(FILL_SLOT)
// One line holds several slots: the table reads as the JNI function order.
// clang-format off
#define SET(name) table.name = J_##name;
    SET(GetVersion) SET(DefineClass) SET(FindClass) SET(GetSuperclass) SET(IsAssignableFrom)
    SET(Throw) SET(ThrowNew) SET(ExceptionOccurred) SET(ExceptionDescribe) SET(ExceptionClear)
    SET(ExceptionCheck) SET(FatalError) SET(NewGlobalRef) SET(DeleteGlobalRef) SET(DeleteLocalRef)
    SET(IsSameObject) SET(NewLocalRef) SET(EnsureLocalCapacity) SET(PushLocalFrame) SET(PopLocalFrame) SET(GetObjectRefType)
    SET(NewObject) SET(NewObjectV) SET(NewObjectA) SET(GetObjectClass) SET(IsInstanceOf)
    SET(GetMethodID) SET(GetStaticMethodID)
    SET(CallObjectMethod) SET(CallObjectMethodV) SET(CallObjectMethodA)
    SET(CallStaticObjectMethod) SET(CallStaticObjectMethodV) SET(CallStaticObjectMethodA)
    SET(CallIntMethod) SET(CallIntMethodV) SET(CallIntMethodA)
    SET(CallStaticIntMethod) SET(CallStaticIntMethodV) SET(CallStaticIntMethodA)
    SET(CallBooleanMethod) SET(CallBooleanMethodV) SET(CallBooleanMethodA)
    SET(CallStaticBooleanMethod) SET(CallStaticBooleanMethodV) SET(CallStaticBooleanMethodA)
    SET(CallVoidMethod) SET(CallVoidMethodV) SET(CallVoidMethodA)
    SET(CallStaticVoidMethod) SET(CallStaticVoidMethodV) SET(CallStaticVoidMethodA)
    SET(NewString) SET(GetStringLength) SET(GetStringChars) SET(ReleaseStringChars)
    SET(NewStringUTF) SET(GetStringUTFLength) SET(GetStringUTFChars) SET(ReleaseStringUTFChars)
    SET(GetArrayLength) SET(NewObjectArray) SET(GetObjectArrayElement) SET(SetObjectArrayElement)
    SET(NewByteArray) SET(SetByteArrayRegion) SET(GetByteArrayRegion)
    SET(NewDirectByteBuffer) SET(GetDirectBufferAddress) SET(GetDirectBufferCapacity)
    SET(RegisterNatives) SET(UnregisterNatives) SET(GetJavaVM)
#undef SET
        // clang-format on
        EnvTable = &table;
}

// The number of character copies taken and not yet released; anything but zero at the end of a run
// points to a missing Release call.
size_t OutstandingChars() {
    Guard g;
    return outstandingChars->size();
}
