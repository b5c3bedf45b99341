// Class definition from class-file bytes, checked the way a VM checks them: magic, version,
// constant pool, this-class name against the requested name, methods with their descriptors and
// access flags; duplicates in one loader. Every failure leaves the VM's exception pending.
#include <stdio.h>

#include "jvm_double.h"

namespace {

struct Reader {
    const unsigned char* p;
    size_t size, at;
    bool truncated;
    unsigned U1() { return Need(1) ? p[at++] : 0; }
    unsigned U2() {
        unsigned v = Need(2) ? (p[at] << 8) | p[at + 1] : 0;
        at += truncated ? 0 : 2;
        return v;
    }
    unsigned U4() {
        if (!Need(4)) return 0;
        unsigned v = ((unsigned)p[at] << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3];
        at += 4;
        return v;
    }
    void Skip(size_t n) {
        if (Need(n)) at += n;
    }
    bool Need(size_t n) {
        if (truncated || size - at < n) truncated = true;
        return !truncated;
    }
};

// One constant pool slot. utf8 holds the raw bytes of a tag 1 entry, index the two-byte index of
// the tags that consist of one; other payloads are skipped.
struct Constant {
    unsigned tag, index;
    std::string utf8;
};

}  // namespace

// The newest class-file major version the running profile accepts: 44 + the Java feature number
// (1.4 gives 48, 1.5 49, 8 52, 17 61, 25 69).
int MaxClassMajor() { return 44 + Vm.feature; }

Klass* DefineFromBytes(Env* env, const char* name, Obj* loader, const jbyte* bytes, jsize size) {
    std::string shown = name ? name : "<Unknown>";
    if (!bytes || size <= 0) {
        ThrowNamed(env, "java.lang.ClassFormatError", "Truncated class file");
        return nullptr;
    }
    Reader r = {(const unsigned char*)bytes, (size_t)size, 0, false};
    unsigned magic = r.U4();
    if (r.truncated || magic != 0xCAFEBABE) {
        char text[200];
        snprintf(text, sizeof text, "Incompatible magic value %u in class file %s", magic, shown.c_str());
        ThrowNamed(env, "java.lang.ClassFormatError", r.truncated ? "Truncated class file" : text);
        return nullptr;
    }
    unsigned minor = r.U2(), major = r.U2();
    if (r.truncated) {
        ThrowNamed(env, "java.lang.ClassFormatError", "Truncated class file");
        return nullptr;
    }
    if ((int)major > MaxClassMajor()) {
        char text[400];
        snprintf(text, sizeof text,
                 "%s has been compiled by a more recent version of the Java Runtime (class file version "
                 "%u.%u), this version of the Java Runtime only recognizes class file versions up to %d.0",
                 shown.c_str(), major, minor, MaxClassMajor());
        ThrowNamed(env, "java.lang.UnsupportedClassVersionError", text);
        return nullptr;
    }
    if (major < 45) {
        char text[200];
        snprintf(text, sizeof text, "Unsupported major.minor version %u.%u in class file %s", major, minor,
                 shown.c_str());
        ThrowNamed(env, "java.lang.ClassFormatError", text);
        return nullptr;
    }
    unsigned count = r.U2();
    std::vector<Constant> pool(count ? count : 1);
    for (unsigned i = 1; i < count && !r.truncated; ++i) {
        Constant& c = pool[i];
        c.tag = r.U1();
        switch (c.tag) {
            case 1: {
                unsigned length = r.U2();
                if (r.Need(length)) c.utf8.assign((const char*)r.p + r.at, length);
                r.Skip(length);
                break;
            }
            case 7:
            case 8:
            case 16:
            case 19:
            case 20:
                c.index = r.U2();
                break;
            case 3:
            case 4:
            case 9:
            case 10:
            case 11:
            case 12:
            case 17:
            case 18:
                r.Skip(4);
                break;
            case 5:
            case 6:
                r.Skip(8);
                ++i;
                break;
            case 15:
                r.Skip(3);
                break;
            default: {
                char text[200];
                snprintf(text, sizeof text, "Unknown constant tag %u in class file %s", c.tag, shown.c_str());
                ThrowNamed(env, "java.lang.ClassFormatError", text);
                return nullptr;
            }
        }
    }
    auto utf8 = [&](unsigned index, std::string* out) {
        if (index == 0 || index >= pool.size() || pool[index].tag != 1) return false;
        *out = pool[index].utf8;
        return true;
    };
    auto className = [&](unsigned index, std::string* out) {
        return index && index < pool.size() && pool[index].tag == 7 && utf8(pool[index].index, out);
    };
    unsigned access = r.U2();
    unsigned thisIndex = r.U2(), superIndex = r.U2();
    std::string thisName, superName;
    if (!r.truncated && !className(thisIndex, &thisName)) {
        ThrowNamed(
            env, "java.lang.ClassFormatError",
            "Invalid this class index " + std::to_string(thisIndex) + " in constant pool in class file " + shown);
        return nullptr;
    }
    if (!r.truncated && superIndex && !className(superIndex, &superName)) {
        ThrowNamed(env, "java.lang.ClassFormatError",
                   "Invalid superclass index " + std::to_string(superIndex) + " in class file " + shown);
        return nullptr;
    }
    unsigned interfaces = r.U2();
    std::string missingInterface;
    for (unsigned i = 0; i < interfaces && !r.truncated; ++i) {
        std::string interfaceName;
        // The handler's interface came with 1.5: older runtimes cannot link a class that needs it.
        if (className(r.U2(), &interfaceName) && interfaceName == "java/lang/Thread$UncaughtExceptionHandler" &&
            Vm.feature < 5)
            missingInterface = interfaceName;
    }
    struct Member {
        unsigned flags;
        std::string name, descriptor;
    };
    std::vector<Member> methods;
    for (int table = 0; table < 2 && !r.truncated; ++table) {
        unsigned members = r.U2();
        for (unsigned i = 0; i < members && !r.truncated; ++i) {
            Member m;
            m.flags = r.U2();
            unsigned nameIndex = r.U2(), descriptorIndex = r.U2();
            if (!r.truncated && (!utf8(nameIndex, &m.name) || !utf8(descriptorIndex, &m.descriptor))) {
                ThrowNamed(env, "java.lang.ClassFormatError", "Illegal constant pool index in class file " + shown);
                return nullptr;
            }
            unsigned attributes = r.U2();
            for (unsigned a = 0; a < attributes && !r.truncated; ++a) {
                r.Skip(2);
                r.Skip(r.U4());
            }
            if (table == 1) methods.push_back(m);
        }
    }
    unsigned attributes = r.U2();
    for (unsigned a = 0; a < attributes && !r.truncated; ++a) {
        r.Skip(2);
        r.Skip(r.U4());
    }
    if (r.truncated) {
        ThrowNamed(env, "java.lang.ClassFormatError", "Truncated class file");
        return nullptr;
    }
    if (r.at != r.size) {
        ThrowNamed(env, "java.lang.ClassFormatError", "Extra bytes at the end of class file " + shown);
        return nullptr;
    }
    if (name && name != thisName) {
        ThrowNamed(env, "java.lang.NoClassDefFoundError", std::string(name) + " (wrong name: " + thisName + ")");
        return nullptr;
    }
    if (!missingInterface.empty()) {
        ThrowNamed(env, "java.lang.NoClassDefFoundError", missingInterface);
        return nullptr;
    }
    Guard g;
    Klass* existing = FindKlass(thisName);
    if (existing && existing->loader == loader) {
        ThrowNamed(env, "java.lang.LinkageError",
                   std::string(loader ? "loader" : "loader 'bootstrap'") +
                       " attempted duplicate class definition for " + DottedName(thisName) + ".");
        return nullptr;
    }
    Klass* super = nullptr;
    if (!superName.empty()) {
        super = FindKlass(superName);
        if (!super) super = BuiltinClass(superName.c_str());
    }
    Klass* k = MakeKlass(thisName, super, access);
    k->fromBytes = true;
    k->major = (int)major;
    k->minor = (int)minor;
    k->loader = loader;
    for (const Member& m : methods) AddMethod(k, m.name.c_str(), m.descriptor.c_str(), m.flags, nullptr);
    AttachBehaviours(k);
    return k;
}
