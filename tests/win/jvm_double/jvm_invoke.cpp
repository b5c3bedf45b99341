// The invocation side of the jvm.dll double: the exports JNI_GetDefaultJavaVMInitArgs,
// JNI_CreateJavaVM and JNI_GetCreatedJavaVMs, and the JavaVM functions (DestroyJavaVM,
// AttachCurrentThread, DetachCurrentThread, GetEnv). VM creation checks the options as the
// scripted runtime would (a modern profile refuses extension and endorsed folders; 24 and later
// end the process on a security manager) and prints through the "vfprintf" hook.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "jvm_double.h"

extern "C" {
// The exports are declared ahead of their definitions so that the static_asserts below can take
// their types with decltype.
JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args);
JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args);
JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count);
}

// The exports have the types the launcher looks them up with (on 32-bit: __stdcall, exported
// undecorated through --kill-at).
static_assert(std::is_same<decltype(&JNI_CreateJavaVM), CreateJavaVMProc>::value, "JNI_CreateJavaVM type");
static_assert(std::is_same<decltype(&JNI_GetDefaultJavaVMInitArgs), GetDefaultJavaVMInitArgsProc>::value,
              "JNI_GetDefaultJavaVMInitArgs type");

namespace {

// The Java feature number of a version text: 8 for 1.8.0_45, 17 for 17.0.1+12, 9 for 9+181.
int FeatureOf(const std::string& version) {
    // Leading text without digits is skipped, and atoi stops at the first non-digit, so 17.0.1+12
    // gives 17. A version with no digit at all gives 0.
    const char* p = version.c_str();
    while (*p && !isdigit((unsigned char)*p)) ++p;
    int major = atoi(p);
    // Versions up to 8 carry the feature number after the first dot: 1.8.0_45 reads 1 here, then 8
    // from the text behind the dot. A bare 1 has no dot and stays 1.
    if (major == 1) {
        const char* dot = strchr(p, '.');
        if (dot) return atoi(dot + 1);
    }
    return major;
}

bool SupportedVersion(jint version) {
    switch (version) {
        case JNI_VERSION_1_1:
            return false;
        case JNI_VERSION_1_2:
        case JNI_VERSION_1_4:
            return true;
        case JNI_VERSION_1_6:
            return Vm.feature >= 6;
        case JNI_VERSION_1_8:
            return Vm.feature >= 8;
        case 0x90000:
            return Vm.feature >= 9;
        case 0xA0000:
            return Vm.feature >= 10;
        case 0x130000:
            return Vm.feature >= 19;
        case 0x140000:
            return Vm.feature >= 20;
        case 0x150000:
            return Vm.feature >= 21;
        case 0x180000:
            return Vm.feature >= 24;
        default:
            return false;
    }
}

// Derives Vm.version, Vm.feature and Vm.modern from the script. Both exports that judge a version
// call it first, so the launcher may call either one first.
void ReadProfile() {
    Vm.version = ScriptText("java.runtime.version", "1.8.0_45-b15");
    Vm.feature = Vm.version == "<null>" ? 8 : FeatureOf(Vm.version);
    // The number read from the version text serves as the fallback here, so it must be set before
    // this line; java.feature overrides it without changing the version text.
    Vm.feature = (int)ScriptNumber("java.feature", Vm.feature);
    std::string profile = ScriptText("profile", "auto");
    // With auto the limit is feature 9. The word modern forces the flag on for an older feature,
    // and a profile of some other name turns it off even for a newer one.
    Vm.modern = profile == "modern" || (profile == "auto" && Vm.feature >= 9);
}

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A size like 512m, 1g, 65536 or 4K.
bool ValidSize(const char* value) {
    if (!isdigit((unsigned char)*value)) return false;
    while (isdigit((unsigned char)*value)) ++value;
    // strchr also finds the terminating zero, so the end of the text is ruled out first; otherwise
    // value would step past the end of 65536.
    if (*value && strchr("kKmMgGtT", *value)) ++value;
    // One suffix letter at most may follow the digits: 512m passes, 512mb does not.
    return *value == 0;
}

bool Recognised(const char* option) {
    static const char* const prefixes[] = {"-D",
                                           "-XX:",
                                           "-Xmx",
                                           "-Xms",
                                           "-Xss",
                                           "-Xmn",
                                           "-Xbootclasspath",
                                           "-Xlog",
                                           "-Xshare",
                                           "-Xverify",
                                           "-Xcheck:jni",
                                           "-Xrs",
                                           "-Xint",
                                           "-Xmixed",
                                           "-Xcomp",
                                           "-Xbatch",
                                           "-Xnoclassgc",
                                           "-Xdebug",
                                           "-Xrunjdwp",
                                           "-verbose",
                                           "-ea",
                                           "-da",
                                           "-enableassertions",
                                           "-disableassertions",
                                           "-esa",
                                           "-dsa",
                                           "-javaagent:",
                                           "-agentlib:",
                                           "-agentpath:",
                                           "--add-",
                                           "--enable-",
                                           "--illegal-access",
                                           "--module-path",
                                           "--limit-modules",
                                           "-Djava.class.path="};
    if (!strcmp(option, "vfprintf") || !strcmp(option, "exit") || !strcmp(option, "abort")) return true;
    for (const char* p : prefixes)
        if (StartsWith(option, p)) return p[1] != '-' || Vm.modern;
    return false;
}

jint JNICALL DestroyJavaVM(JavaVM* vm) {
    Env* caller = CurrentEnv();
    if (vm != (JavaVM*)&Vm || !Vm.created || Vm.destroyed) {
        Violation("DestroyJavaVM", "no VM to destroy");
        return JNI_ERR;
    }
    int waitingFor = Vm.liveThreads - (caller && caller->counted ? 1 : 0);
    LogEvent("DestroyJavaVM-begin").Bool("callerAttached", caller != nullptr).Number("liveThreads", waitingFor).Write();
    DWORD start = GetTickCount();
    long long timeout = ScriptNumber("destroy.timeout_ms", 120000);
    for (;;) {
        {
            Guard g;
            waitingFor = Vm.liveThreads - (caller && caller->counted ? 1 : 0);
        }
        if (waitingFor <= 0) break;
        if ((long long)(GetTickCount() - start) > timeout) {
            Violation("DestroyJavaVM", "non-daemon threads still running after destroy.timeout_ms");
            break;
        }
        Sleep(10);
    }
    LogEvent ev("DestroyJavaVM");
    ev.Number("waitedMs", (long long)(GetTickCount() - start))
        .Number("unreleasedStringChars", (long long)OutstandingChars());
    if (caller && caller->pending) {
        Chars text = ThrowableText(caller->pending);
        ev.Utf16("droppedException", text.data(), text.size());
    }
    ev.Write();
    if (caller) EndEnv(caller);
    Vm.destroyed = true;
    return JNI_OK;
}

jint Attach(JavaVM* vm, void** penv, void* args, bool daemon) {
    const char* call = daemon ? "AttachCurrentThreadAsDaemon" : "AttachCurrentThread";
    LogEvent ev(call);
    JavaVMAttachArgs* a = (JavaVMAttachArgs*)args;
    if (a)
        ev.Number("version", a->version).Text("name", a->name);
    else
        ev.Null("args");
    if (vm != (JavaVM*)&Vm || !Vm.created || Vm.destroyed || !penv) {
        Violation(call, "no VM or no place for the environment");
        ev.Number("result", JNI_ERR).Write();
        return JNI_ERR;
    }
    Env* existing = CurrentEnv();
    if (existing) {
        *penv = (void*)existing;
        ev.Bool("alreadyAttached", true).Number("result", JNI_OK).Write();
        return JNI_OK;
    }
    jint scripted = (jint)ScriptNumber("attach.result", 0);
    if (scripted != JNI_OK) {
        *penv = nullptr;
        ev.Number("result", scripted).Write();
        return scripted;
    }
    Env* e = NewEnv(false, daemon, a && a->name ? a->name : "attached");
    {
        Guard g;
        e->counted = !daemon;
        if (!daemon) ++Vm.liveThreads;
    }
    *penv = (void*)e;
    ev.Number("result", JNI_OK).Write();
    return JNI_OK;
}

jint JNICALL AttachCurrentThread(JavaVM* vm, void** penv, void* args) { return Attach(vm, penv, args, false); }
jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* vm, void** penv, void* args) { return Attach(vm, penv, args, true); }

jint JNICALL DetachCurrentThread(JavaVM* vm) {
    Env* e = CurrentEnv();
    LogEvent ev("DetachCurrentThread");
    ev.Bool("attached", e != nullptr).Bool("mainThread", GetCurrentThreadId() == Vm.creatorTid);
    if (vm != (JavaVM*)&Vm || Vm.destroyed) Violation("DetachCurrentThread", "no VM");
    // Detaching a thread that is not attached succeeds and changes nothing.
    if (!e) {
        ev.Number("result", JNI_OK).Write();
        return JNI_OK;
    }
    // Environments made with javaThread set belong to threads of the VM itself, which native code
    // may not detach.
    if (e->javaThread) {
        ev.Number("result", JNI_ERR).Write();
        return JNI_ERR;
    }
    // An exception still pending is lost with the environment, so its text goes into the log
    // before EndEnv.
    if (e->pending) {
        Chars text = ThrowableText(e->pending);
        ev.Utf16("droppedException", text.data(), text.size());
    }
    ev.Number("result", JNI_OK).Write();
    EndEnv(e);
    return JNI_OK;
}

// The version is judged before the attachment: an unattached thread asking for an unsupported
// version gets JNI_EVERSION, not JNI_EDETACHED. The caller's pointer is cleared first, so each
// later failure leaves it null.
jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version) {
    Env* e = CurrentEnv();
    LogEvent("GetEnv").Number("version", version).Bool("attached", e != nullptr).Write();
    if (!penv) return JNI_ERR;
    *penv = nullptr;
    if (vm != (JavaVM*)&Vm || !Vm.created || Vm.destroyed) return JNI_EDETACHED;
    if (!SupportedVersion(version)) return JNI_EVERSION;
    if (!e) return JNI_EDETACHED;
    *penv = (void*)e;
    return JNI_OK;
}

JNIInvokeInterface_ invokeTable;

}  // namespace

const JNIInvokeInterface_* InvokeTable;

extern "C" JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    // SupportedVersion compares with Vm.feature, and the launcher calls this export before
    // creation, so the profile is read here too.
    ReadProfile();
    JavaVMInitArgs* a = (JavaVMInitArgs*)args;
    jint result = a && SupportedVersion(a->version) ? JNI_OK : JNI_ERR;  // as HotSpot answers
    LogEvent ev("JNI_GetDefaultJavaVMInitArgs");
    if (a) ev.Number("version", a->version);
    ev.Number("result", result).Write();
    return result;
}

// At most one VM is reported. The count is given even when vms is null or size is 0, so a caller
// can ask for the number alone.
extern "C" JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count) {
    bool live = Vm.created && !Vm.destroyed;
    if (vms && size > 0 && live) vms[0] = (JavaVM*)&Vm;
    if (count) *count = live ? 1 : 0;
    return JNI_OK;
}

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    ReadProfile();
    if (pvm) *pvm = nullptr;
    if (penv) *penv = nullptr;
    JavaVMInitArgs* a = (JavaVMInitArgs*)args;
    LogEvent ev("JNI_CreateJavaVM");
    ev.Text("runtimeVersion", Vm.version).Bool("modern", Vm.modern);
    if (!a || !pvm || !penv) {
        Violation("JNI_CreateJavaVM", "null argument");
        ev.Number("result", JNI_ERR).Write();
        return JNI_ERR;
    }
    std::string options = "[", extra = "[";
    Vm.printHook = nullptr;
    Vm.exitHook = nullptr;
    Vm.abortHook = nullptr;
    for (jint i = 0; i < a->nOptions && a->options; ++i) {
        const JavaVMOption& o = a->options[i];
        options += (i ? "," : "") + JsonAnsi(o.optionString);
        extra += std::string(i ? "," : "") + (o.extraInfo ? "true" : "null");
        if (!o.optionString) continue;
        if (!strcmp(o.optionString, "vfprintf")) Vm.printHook = (VmPrintHook)o.extraInfo;
        if (!strcmp(o.optionString, "exit")) Vm.exitHook = (VmExitHook)o.extraInfo;
        if (!strcmp(o.optionString, "abort")) Vm.abortHook = o.extraInfo;
    }
    ev.Number("version", a->version)
        .Number("nOptions", a->nOptions)
        .Raw("options", options + "]")
        .Raw("extraInfo", extra + "]")
        .Number("ignoreUnrecognized", a->ignoreUnrecognized)
        .Bool("vfprintf", Vm.printHook != nullptr)
        .Bool("exit", Vm.exitHook != nullptr)
        .Bool("abort", Vm.abortHook != nullptr);
    auto finish = [&](jint result) {
        ev.Number("result", result).Write();
        return result;
    };
    if (Vm.created) return finish(JNI_EEXIST);
    if (!SupportedVersion(a->version)) return finish(JNI_EVERSION);
    if (const char* text = ScriptValue("create.print")) PrintThroughHook("%s\n", text);
    jint scripted = (jint)ScriptNumber("create.result", 0);
    if (scripted != JNI_OK) return finish(scripted);
    bool securityManager = false;
    for (jint i = 0; i < a->nOptions && a->options; ++i) {
        const char* o = a->options[i].optionString;
        if (!o) {
            Violation("JNI_CreateJavaVM", "null option string");
            continue;
        }
        if (Vm.modern && StartsWith(o, "-Djava.ext.dirs=") && o[16]) {
            PrintThroughHook("-Djava.ext.dirs=%s is not supported.  Use -classpath instead.\n", o + 16);
            return finish(JNI_EINVAL);
        }
        if (Vm.modern && StartsWith(o, "-Djava.endorsed.dirs=") && o[21]) {
            PrintThroughHook(
                "-Djava.endorsed.dirs=%s is not supported. Endorsed standards and standalone APIs\n"
                "in modular form will be supported via the concept of upgradeable modules.\n",
                o + 21);
            return finish(JNI_EINVAL);
        }
        if (!strcmp(o, "-Djava.security.manager") ||
            (StartsWith(o, "-Djava.security.manager=") && strcmp(o + 24, "disallow")))
            securityManager = true;
        static const struct {
            const char* prefix;
            const char* what;
        } sizes[] = {{"-Xmx", "Invalid maximum heap size: %s\n"},
                     {"-Xms", "Invalid initial heap size: %s\n"},
                     {"-Xss", "Invalid thread stack size: %s\n"}};
        for (const auto& s : sizes) {
            if (StartsWith(o, s.prefix) && !ValidSize(o + 4)) {
                PrintThroughHook(s.what, o);
                PrintThroughHook("Error: Could not create the Java Virtual Machine.\n");
                return finish(JNI_EINVAL);
            }
        }
        if (!Recognised(o) && !a->ignoreUnrecognized) {
            PrintThroughHook("Unrecognized option: %s\n", o);
            return finish(JNI_ERR);
        }
    }
    if (securityManager && Vm.feature >= 24) {
        PrintThroughHook("Error occurred during initialization of VM\n%s\n",
                         "java.lang.Error: A command line option has attempted to allow or enable the Security "
                         "Manager. Enabling a Security Manager is not supported.");
        ev.Bool("exitedProcess", true);
        finish(1);
        LogEvent("vm-exit").Number("status", 1).Bool("exitHook", Vm.exitHook != nullptr).Write();
        if (Vm.exitHook) Vm.exitHook(1);
        ExitProcess(1);
    }
    if (securityManager && Vm.feature >= 17)
        PrintThroughHook(
            "WARNING: A command line option has enabled the Security Manager\n"
            "WARNING: The Security Manager is deprecated and will be removed in a future release\n");
    Vm.created = true;
    Vm.creatorTid = GetCurrentThreadId();
    Env* e = NewEnv(false, false, "main");
    e->thread->contextLoader = SystemLoader();
    *pvm = (JavaVM*)&Vm;
    *penv = (void*)e;
    return finish(JNI_OK);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    InitializeCriticalSection(&VmLock);
    InitObjects();
    InitEnvTable();
    InitBehaviours();
    invokeTable.DestroyJavaVM = DestroyJavaVM;
    invokeTable.AttachCurrentThread = AttachCurrentThread;
    invokeTable.DetachCurrentThread = DetachCurrentThread;
    invokeTable.GetEnv = GetEnv;
    invokeTable.AttachCurrentThreadAsDaemon = AttachCurrentThreadAsDaemon;
    InvokeTable = &invokeTable;
    Vm.functions = InvokeTable;
    char buffer[4096];
    // A variable as JSON: null when unset.
    auto variable = [&](const char* name) -> std::string {
        SetLastError(0);
        DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "null";
        if (n >= sizeof buffer) {
            std::string big(n, '\0');
            DWORD got = GetEnvironmentVariableA(name, &big[0], n);
            big.resize(got);
            return JsonAnsi(big.c_str());
        }
        return JsonAnsi(std::string(buffer, n).c_str());
    };
    std::string path = variable("PATH"), javaHome = variable("JAVA_HOME");
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    std::string cwd = n && n < sizeof buffer ? std::string(buffer, n) : std::string();
    LogEvent("load")
        .Text("dll", "jvm")
        .Text("path", ModulePathOf((const void*)&DllMain))
        .Raw("PATH", path)
        .Raw("JAVA_HOME", javaHome)
        .Text("cwd", cwd)
        .Number("bits", (long long)sizeof(void*) * 8)
        .Write();
    return TRUE;
}
