// The object model of the jvm.dll double: classes, objects, references and environments.
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>

#include "jvm_double.h"

namespace {

// Stamped into each record when it is made: objects by NewObj, references by NewLocal and
// NewGlobal, environments by NewEnv, and methods by AddMethod below.
const unsigned OBJ_MAGIC = 0x4F424A31, REF_MAGIC = 0x52454631, ENV_MAGIC = 0x454E5631;
const unsigned METHOD_MAGIC = 0x4D455431;

// Classes are keyed by their slashed name, such as java/lang/String. The three registries are null
// until InitObjects has run.
std::map<std::string, Klass*>* classes;
// Ended references stay in the set with their deleted flag raised, which lets Resolve tell a stale
// reference from a pointer that was no reference at all.
std::set<Ref*>* refs;
std::set<Env*>* envs;
DWORD tlsSlot = TLS_OUT_OF_INDEXES;
int nextId = 1;

}  // namespace

VmState Vm;
CRITICAL_SECTION VmLock;

void InitObjects() {
    classes = new std::map<std::string, Klass*>();
    refs = new std::set<Ref*>();
    envs = new std::set<Env*>();
    tlsSlot = TlsAlloc();
}

// Callers such as BuiltinClass already hold a Guard when they come here, so the lock has to allow
// the same thread in again, as a critical section does.
Klass* FindKlass(const std::string& name) {
    Guard g;
    auto it = classes->find(name);
    return it == classes->end() ? nullptr : it->second;
}

// A second class of the same name would replace the first in the registry while existing objects
// keep pointing to the old one, so BuiltinClass and NewThrowable look the name up first.
Klass* MakeKlass(const std::string& name, Klass* super, unsigned flags) {
    Guard g;
    Klass* k = new Klass();
    k->name = name;
    k->super = super;
    k->flags = flags;
    (*classes)[name] = k;
    return k;
}

Method* AddMethod(Klass* k, const char* name, const char* descriptor, unsigned flags, Behaviour b) {
    Method* m = new Method();
    m->magic = METHOD_MAGIC;
    m->owner = k;
    m->name = name;
    m->descriptor = descriptor;
    m->flags = flags;
    m->behaviour = b;
    k->methods.push_back(m);
    RegisterMethodIds(m);
    return m;
}

// Searches from the class upwards, so an overriding method is found before the one it overrides.
// Name and descriptor must both match; without inherited the loop ends after k itself.
Method* FindMethod(Klass* k, const std::string& name, const std::string& descriptor, bool inherited) {
    for (; k; k = inherited ? k->super : nullptr) {
        for (Method* m : k->methods)
            if (m->name == name && m->descriptor == descriptor) return m;
    }
    return nullptr;
}

// A class counts as a subclass of itself, and a null k gives false. Only superclass links are
// followed.
bool IsSubclass(Klass* k, Klass* of) {
    for (; k; k = k->super)
        if (k == of) return true;
    return false;
}

Klass* BuiltinClass(const char* name) {
    Guard g;
    Klass* k = FindKlass(name);
    if (k) return k;
    Klass* super = FindKlass("java/lang/Object");
    if (strstr(name, "Error"))
        super = FindKlass("java/lang/Error");
    else if (strstr(name, "Exception"))
        super = FindKlass("java/lang/Exception");
    return MakeKlass(name, super, ACC_PUBLIC);
}

Obj* NewObj(ObjKind kind, Klass* k) {
    Guard g;
    Obj* o = new Obj();
    o->magic = OBJ_MAGIC;
    o->id = nextId++;
    o->kind = kind;
    o->klass = k;
    return o;
}

// The class object is made on first use and kept, so every call for one Klass gives the same Obj;
// mirrorOf leads back from it.
Obj* MirrorOf(Klass* k) {
    Guard g;
    if (!k->mirror) {
        k->mirror = NewObj(OBJ_CLASS, FindKlass("java/lang/Class"));
        k->mirror->mirrorOf = k;
    }
    return k->mirror;
}

Obj* NewStringObj(const jchar* units, size_t count) {
    Obj* o = NewObj(OBJ_STRING, FindKlass("java/lang/String"));
    o->chars.assign(units, units + count);
    return o;
}

Chars AnsiToChars(const char* text) {
    Chars out;
    int length = (int)strlen(text);
    // MultiByteToWideChar fails on a length of 0, so empty text returns early. Otherwise the first
    // call measures and the second fills; no terminator is counted or stored.
    if (length == 0) return out;
    int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    out.resize((size_t)units);
    MultiByteToWideChar(CP_ACP, 0, text, length, (wchar_t*)out.data(), units);
    return out;
}

// The value of a hexadecimal digit, -1 for any other unit.
static int HexDigit(jchar unit) {
    if (unit >= '0' && unit <= '9') return unit - '0';
    if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
    return -1;
}

// A scripted message: its bytes in the process's code page, each "\\uXXXX" (four hex digits) one
// UTF-16 unit, so that a script can give characters that no code page of the prefix spells.
static Chars ScriptedMessage(const char* text) {
    Chars ansi = AnsiToChars(text), out;
    for (size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '\\' && i + 5 < ansi.size() && ansi[i + 1] == 'u') {
            int value = 0;
            for (size_t d = 2; d < 6 && value >= 0; ++d)
                value = HexDigit(ansi[i + d]) < 0 ? -1 : value * 16 + HexDigit(ansi[i + d]);
            if (value >= 0) {
                out.push_back((jchar)value);
                i += 5;
                continue;
            }
        }
        out.push_back(ansi[i]);
    }
    return out;
}

std::string CharsToAnsi(const Chars& chars) {
    if (chars.empty()) return std::string();
    int bytes =
        WideCharToMultiByte(CP_ACP, 0, (const wchar_t*)chars.data(), (int)chars.size(), nullptr, 0, nullptr, nullptr);
    std::string out((size_t)bytes, '\0');
    WideCharToMultiByte(CP_ACP, 0, (const wchar_t*)chars.data(), (int)chars.size(), &out[0], bytes, nullptr, nullptr);
    return out;
}

Obj* NewStringAnsi(const char* text) {
    Chars c = AnsiToChars(text);
    return NewStringObj(c.data(), c.size());
}

std::string DottedName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/') c = '.';
    return out;
}

std::string SlashedName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '.') c = '/';
    return out;
}

Obj* NewThrowable(const std::string& className, const char* message) {
    std::string slashed = SlashedName(className);
    Klass* k = FindKlass(slashed);
    // A scripted throwable of a name the library does not know is made a RuntimeException.
    if (!k && (strstr(slashed.c_str(), "Error") || strstr(slashed.c_str(), "Exception")))
        k = BuiltinClass(slashed.c_str());
    if (!k) k = MakeKlass(slashed, FindKlass("java/lang/RuntimeException"), ACC_PUBLIC);
    Obj* t = NewObj(OBJ_INSTANCE, k);
    if (message) {
        t->hasMessage = true;
        t->chars = ScriptedMessage(message);
    }
    std::string text = CharsToAnsi(ThrowableText(t));
    t->stack = text + "\r\n\tat QuorvelDouble.run(QuorvelDouble.java)\r\n";
    return t;
}

Chars ThrowableText(Obj* t) {
    Chars text = AnsiToChars(DottedName(t->klass->name).c_str());
    if (t->hasMessage) {
        text.push_back(':');
        text.push_back(' ');
        text.insert(text.end(), t->chars.begin(), t->chars.end());
    }
    return text;
}

// An empty message means none here, whereas ThrowScripted keeps an empty message when the spec
// holds a colon.
void ThrowNamed(Env* env, const std::string& className, const std::string& message) {
    env->pending = NewThrowable(className, message.empty() ? nullptr : message.c_str());
}

void ThrowScripted(Env* env, const std::string& spec) {
    std::string name = spec, message;
    // The first colon splits the spec, and one space after it is dropped:
    // java.lang.IllegalStateException: boom gives the message boom. Later colons stay in the
    // message.
    size_t colon = spec.find(':');
    bool hasMessage = colon != std::string::npos;
    if (hasMessage) {
        name = spec.substr(0, colon);
        message = spec.substr(colon + 1);
        if (!message.empty() && message[0] == ' ') message.erase(0, 1);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) name = "java.lang.RuntimeException";
    env->pending = NewThrowable(name, hasMessage ? message.c_str() : nullptr);
}

Env* CurrentEnv() {
    Env* e = (Env*)TlsGetValue(tlsSlot);
    // EndEnv clears the slot only on its own thread, so an environment ended from another one may
    // still sit here; the flag makes it count as detached.
    return e && e->alive ? e : nullptr;
}

// Binds the environment to the calling thread, replacing what the slot held. Counting it in
// liveThreads is left to the caller.
Env* NewEnv(bool javaThread, bool daemon, const std::string& name) {
    Guard g;
    Env* e = new Env();
    e->functions = EnvTable;
    e->magic = ENV_MAGIC;
    e->tid = GetCurrentThreadId();
    e->alive = true;
    e->javaThread = javaThread;
    e->daemon = daemon;
    e->name = name;
    e->thread = NewObj(OBJ_INSTANCE, FindKlass("java/lang/Thread"));
    envs->insert(e);
    TlsSetValue(tlsSlot, e);
    return e;
}

void EndEnv(Env* e) {
    Guard g;
    // Ending twice is harmless: the count is lowered once. The record is not freed and stays
    // registered, so late use through an old pointer can still be recognised.
    if (!e->alive) return;
    e->alive = false;
    if (e->counted && Vm.liveThreads > 0) --Vm.liveThreads;
    for (Ref* r : e->locals) r->deleted = true;
    if (TlsGetValue(tlsSlot) == e) TlsSetValue(tlsSlot, nullptr);
}

jobject NewLocal(Env* env, Obj* obj) {
    if (!obj) return nullptr;
    Guard g;
    Ref* r = new Ref();
    r->magic = REF_MAGIC;
    r->obj = obj;
    r->kind = REF_LOCAL;
    r->owner = env;
    refs->insert(r);
    env->locals.push_back(r);
    return (jobject)r;
}

// Unlike a local reference it has no owner, so Resolve accepts it on any thread.
jobject NewGlobal(Obj* obj) {
    if (!obj) return nullptr;
    Guard g;
    Ref* r = new Ref();
    r->magic = REF_MAGIC;
    r->obj = obj;
    r->kind = REF_GLOBAL;
    refs->insert(r);
    return (jobject)r;
}

Ref* FindRef(jobject ref) {
    Guard g;
    Ref* r = (Ref*)ref;
    // The pointer is only compared with registered ones and not followed, so any value may be
    // passed. Deleted references are found as well.
    return refs->count(r) ? r : nullptr;
}

Obj* Resolve(Env* env, jobject ref, const char* call) {
    if (!ref) return nullptr;
    Guard g;
    Ref* r = FindRef(ref);
    char what[200];
    if (!r) {
        snprintf(what, sizeof what, "not a reference: %p", (void*)ref);
        Violation(call, what);
        return nullptr;
    }
    if (r->deleted) {
        Violation(call, r->kind == REF_LOCAL ? "deleted or stale local reference" : "deleted global reference");
        return nullptr;
    }
    if (r->kind == REF_LOCAL && r->owner != env) {
        snprintf(what, sizeof what, "local reference of thread %lu used on thread %lu", (unsigned long)r->owner->tid,
                 (unsigned long)GetCurrentThreadId());
        Violation(call, what);
        return nullptr;
    }
    return r->obj;
}

// Only logs; the caller goes on and chooses its own result. The self-test looks for these events
// to tell clean runs from misuse.
void Violation(const char* call, const std::string& what) {
    LogEvent("violation").Text("call", call).Text("what", what).Write();
}

bool KnownEnv(Env* e) {
    Guard g;
    return envs->count(e) != 0;
}
