// What "Java" does in the double: the library methods the launcher calls (System.getProperty,
// Throwable.toString, Thread's context loader, Class.getClassLoader, System.exit) and the
// scripted behaviour of the bootstrap classes, of main and of the Java threads main starts.
#include <stdio.h>
#include <string.h>

#include "jvm_double.h"

namespace {

// Result of a void or failed call. Clearing j, the widest member, makes the other members read as
// 0 or null too.
jvalue Nothing() {
    jvalue v;
    v.j = 0;
    return v;
}

// Wraps an object as a call result. j is cleared first because a pointer fills only half of it in
// a 32-bit process. The pointer goes in as it is, without a reference from NewLocal; the
// behaviours read their arguments the same way.
jvalue Object(Obj* o) {
    jvalue v;
    v.j = 0;
    v.l = (jobject)o;
    return v;
}

// Runs the scripted result of a method that returns or throws: "return" (or nothing) returns,
// "throw CLASS[: MESSAGE]" leaves that exception pending. Gives false when it threw.
bool ReturnOrThrow(Env* env, const std::string& action, const char* where) {
    if (action.empty() || action == "return") return true;
    if (action.compare(0, 6, "throw ") == 0 || action == "throw") {
        // The text behind "throw " goes on unparsed; a bare "throw" passes an empty text and
        // leaves the choice of exception to ThrowScripted.
        ThrowScripted(env, action.size() > 6 ? action.substr(6) : std::string());
        return false;
    }
    // A misspelt action is reported, and the method then goes on as if it had returned normally.
    Violation(where, "unknown scripted action: " + action);
    return true;
}

std::string ScriptPrefix(Method* m) {
    std::string p = m->owner->name;
    for (char& c : p) c = (char)tolower((unsigned char)c);
    return p;
}

// Logs an array by its length, such as {"length":3}, with a crc32 member behind it when checksums
// are wanted. The content itself is not logged.
std::string ArrayJson(Obj* a) {
    if (!a) return "null";
    return "{\"length\":" + std::to_string(a->bytes.size()) + ChecksumMember(a->bytes.data(), a->bytes.size()) + "}";
}

// --- library ---

jvalue B_ObjectInit(Env*, Method*, Obj*, const jvalue*) { return Nothing(); }

jvalue B_ObjectToString(Env*, Method*, Obj* self, const jvalue*) {
    // The object's id takes the place of the hash code, which gives texts like app.Main@7 that can
    // be matched with the ids in the log.
    return Object(NewStringAnsi((DottedName(self->klass->name) + "@" + std::to_string(self->id)).c_str()));
}

jvalue B_GetClass(Env*, Method*, Obj* self, const jvalue*) { return Object(MirrorOf(self->klass)); }

// self is the class object here, and mirrorOf leads from it to the class it stands for.
jvalue B_ClassGetName(Env*, Method*, Obj* self, const jvalue*) {
    return Object(NewStringAnsi(DottedName(self->mirrorOf->name).c_str()));
}

// A class without a loader gives null, which is how Java shows the bootstrap loader.
jvalue B_GetClassLoader(Env*, Method*, Obj* self, const jvalue*) { return Object(self->mirrorOf->loader); }

jvalue B_StringLength(Env*, Method*, Obj* self, const jvalue*) {
    jvalue v;
    v.j = 0;
    // Counts UTF-16 units, as Java does, so a surrogate pair counts as 2.
    v.i = (jint)self->chars.size();
    return v;
}

jvalue B_GetProperty(Env* env, Method*, Obj*, const jvalue* args) {
    Obj* key = (Obj*)args[0].l;
    if (!key) {
        ThrowNamed(env, "java.lang.NullPointerException", "key can't be null");
        return Nothing();
    }
    std::string name = CharsToAnsi(key->chars);
    std::string value;
    const char* scripted = ScriptValue(("property." + name).c_str());
    if (scripted)
        value = scripted;
    else if (name == "java.runtime.version")
        value = Vm.version;
    else if (name == "java.version")
        value = Vm.version;
    else
        return Object(nullptr);
    if (value == "<null>") return Object(nullptr);
    return Object(NewStringAnsi(value.c_str()));
}

jvalue B_Exit(Env*, Method*, Obj*, const jvalue* args) {
    // RunExit ends the process, so the return below is there only for the signature.
    RunExit(args[0].i);
    return Nothing();
}

jvalue B_ThrowableToString(Env*, Method*, Obj* self, const jvalue*) {
    Chars text = ThrowableText(self);
    return Object(NewStringObj(text.data(), text.size()));
}

// The double's throwables have no causes.
jvalue B_GetCause(Env*, Method*, Obj*, const jvalue*) { return Object(nullptr); }

jvalue B_GetMessage(Env*, Method*, Obj* self, const jvalue*) {
    // hasMessage tells an exception without a message (null) from one whose message is empty.
    return Object(self->hasMessage ? NewStringObj(self->chars.data(), self->chars.size()) : nullptr);
}

jvalue B_CurrentThread(Env* env, Method*, Obj*, const jvalue*) { return Object(env->thread); }

jvalue B_GetContextLoader(Env*, Method*, Obj* self, const jvalue*) { return Object(self->contextLoader); }

jvalue B_SetContextLoader(Env* env, Method*, Obj* self, const jvalue* args) {
    self->contextLoader = (Obj*)args[0].l;
    LogEvent("setContextClassLoader")
        .Number("thread", self->id)
        .Raw("loader", self->contextLoader ? std::to_string(self->contextLoader->id) : std::string("null"))
        .Write();
    return Nothing();
}

jvalue B_SystemLoader(Env*, Method*, Obj*, const jvalue*) { return Object(SystemLoader()); }

// --- bootstrap classes ---

jvalue B_LoaderInit(Env* env, Method* m, Obj*, const jvalue*) {
    // The outcome need not be looked at: a scripted exception is already pending in env, and a
    // constructor has no result.
    ReturnOrThrow(env, ScriptText((ScriptPrefix(m) + ".init").c_str(), "return"), "<init>");
    return Nothing();
}

// Declared ahead because MainClass attaches it to the class it makes, while its body needs the
// helpers further down.
jvalue B_Main(Env* env, Method* m, Obj*, const jvalue* args);

// The application's main class, as the loader "loads" it: named by mainclass.name, with the
// main method that mainclass.main asks for, defined by the loader object.
Klass* MainClass(Obj* loader) {
    Guard g;
    if (Vm.mainClass) return Vm.mainClass;
    std::string name = SlashedName(ScriptText("mainclass.name", "app.Main"));
    std::string kind = ScriptText("mainclass.main", "static");
    Klass* k = MakeKlass(name, FindKlass("java/lang/Object"), ACC_PUBLIC);
    k->loader = loader;
    AddMethod(k, "<init>", "()V", ACC_PUBLIC, B_ObjectInit);
    if (kind == "static")
        AddMethod(k, "main", "([Ljava/lang/String;)V", ACC_PUBLIC | ACC_STATIC, B_Main);
    else if (kind == "instance")
        AddMethod(k, "main", "([Ljava/lang/String;)V", ACC_PUBLIC, B_Main);
    else if (kind == "wrong-descriptor")
        AddMethod(k, "main", "()V", ACC_PUBLIC | ACC_STATIC, B_Main);
    Vm.mainClass = k;
    return k;
}

// What initialize gives back; like the real loader, it makes itself the calling thread's context
// class loader before it returns the main class.
jvalue LoaderResult(Env* env, Method* m, Obj* self) {
    // The default, main, hands out the application's class. "null" returns null without an
    // exception, and other actions go through ReturnOrThrow.
    std::string action = ScriptText((ScriptPrefix(m) + ".initialize").c_str(), "main");
    if (action == "null") return Object(nullptr);
    if (action == "main") {
        // Set only when the main class is really returned; after a null result or an exception the
        // thread keeps its former context loader. B_Main later logs whether it matches the loader
        // of the main class.
        env->thread->contextLoader = self;
        return Object(MirrorOf(MainClass(self)));
    }
    ReturnOrThrow(env, action, "initialize");
    // Reached both after a throw, with the exception pending, and after a plain "return"; the
    // result is null either way.
    return Object(nullptr);
}

// Holds a loader's initialize while the VM starts up, when the script names
// initialize.release_event: logs initialize-blocked, waits until that manual-reset event is set
// (the double makes it), logs initialize-released. A wait longer than
// initialize.block_timeout_ms is a violation, and the call goes on.
static void HoldInitialize(const char* loader) {
    const char* eventName = ScriptValue("initialize.release_event");
    if (!eventName) return;
    long long timeout = ScriptNumber("initialize.block_timeout_ms", 60000);
    LogEvent("initialize-blocked").Text("loader", loader).Write();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, eventName);
    DWORD start = GetTickCount();
    if (!event) Violation(loader, "initialize.release_event could not be made");
    while (event && WaitForSingleObject(event, 20) != WAIT_OBJECT_0) {
        if ((long long)(GetTickCount() - start) > timeout) {
            Violation(loader, "blocked initialize was not released in time");
            break;
        }
    }
    if (event) CloseHandle(event);
    LogEvent("initialize-released")
        .Text("loader", loader)
        .Number("waitedMs", (long long)(GetTickCount() - start))
        .Write();
}

jvalue B_PackInitialize(Env* env, Method* m, Obj* self, const jvalue* args) {
    HoldInitialize("PackLoader");
    LogEvent("PackLoader.initialize")
        .Raw("classes", ArrayJson((Obj*)args[0].l))
        .Raw("resources", ArrayJson((Obj*)args[1].l))
        .Raw("splashPath", ArrayJson((Obj*)args[2].l))
        .Raw("splashImage", ArrayJson((Obj*)args[3].l))
        .Write();
    return LoaderResult(env, m, self);
}

// The initialize that takes views of the resources (the payload, the two archives, the splash).
jvalue B_PackInitializeBuffers(Env* env, Method* m, Obj* self, const jvalue* args) {
    HoldInitialize("PackLoader");
    LogEvent("PackLoader.initialize")
        .Raw("payload", BufferJson((Obj*)args[0].l))
        .Raw("classes", BufferJson((Obj*)args[1].l))
        .Raw("resources", BufferJson((Obj*)args[2].l))
        .Raw("splashPath", BufferJson((Obj*)args[3].l))
        .Raw("splashImage", BufferJson((Obj*)args[4].l))
        .Bool("buffers", true)
        .Write();
    return LoaderResult(env, m, self);
}

// The CRC-32 of length bytes of the named file from offset on, as JSON; null when the file cannot
// be opened or holds fewer bytes there.
static std::string FileBytesJson(Obj* path, long long offset, long long length) {
    if (!path || offset < 0 || length < 0) return "null";
    std::vector<wchar_t> name(path->chars.begin(), path->chars.end());
    name.push_back(0);
    HANDLE file = CreateFileW(name.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "null";
    std::vector<char> bytes((size_t)length);
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD read = 0;
    bool whole = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                 (length == 0 || ReadFile(file, bytes.data(), (DWORD)length, &read, nullptr)) && read == (DWORD)length;
    CloseHandle(file);
    return whole ? "\"" + Crc32Hex(bytes.data(), bytes.size()) + "\"" : "null";
}

// The initialize that takes views and the executable's file with the payload's offset in it: the
// same record as the view one, with the path, the offset and the CRC-32 of what the file holds
// there for the payload's length (fileBytes, null when it cannot be read).
jvalue B_PackInitializeFile(Env* env, Method* m, Obj* self, const jvalue* args) {
    HoldInitialize("PackLoader");
    Obj* payload = (Obj*)args[0].l;
    Obj* path = (Obj*)args[5].l;
    long long length =
        payload && payload->kind == OBJ_BYTE_BUFFER
            ? (payload->backing ? (long long)payload->backing->bytes.size() : (long long)payload->capacity)
            : 0;
    LogEvent("PackLoader.initialize")
        .Raw("payload", BufferJson(payload))
        .Raw("classes", BufferJson((Obj*)args[1].l))
        .Raw("resources", BufferJson((Obj*)args[2].l))
        .Raw("splashPath", BufferJson((Obj*)args[3].l))
        .Raw("splashImage", BufferJson((Obj*)args[4].l))
        .Bool("buffers", true)
        .Utf16("file", path ? path->chars.data() : nullptr, path ? path->chars.size() : 0)
        .Number("fileOffset", (long long)args[6].j)
        .Raw("fileBytes", FileBytesJson(path, (long long)args[6].j, length))
        .Write();
    return LoaderResult(env, m, self);
}

// ByteBuffer.wrap(byte[]): a heap buffer over the array; NullPointerException for null.
jvalue B_ByteBufferWrap(Env* env, Method*, Obj*, const jvalue* args) {
    Obj* array = (Obj*)args[0].l;
    if (!array) {
        ThrowNamed(env, "java.lang.NullPointerException", "");
        return Object(nullptr);
    }
    // Logged here since the buffer is made from the array object without a native address, and
    // later events see only the buffer.
    LogEvent("ByteBuffer.wrap").Number("length", (long long)array->bytes.size()).Write();
    return Object(NewByteBufferObj(nullptr, (jlong)array->bytes.size(), array));
}

jvalue B_ClassicInitialize(Env* env, Method* m, Obj* self, const jvalue* args) {
    HoldInitialize("ClassicLoader");
    LogEvent("ClassicLoader.initialize").Raw("jar", ArrayJson((Obj*)args[0].l)).Write();
    return LoaderResult(env, m, self);
}

jvalue B_FileLogInitialize(Env* env, Method* m, Obj*, const jvalue* args) {
    Obj* path = (Obj*)args[0].l;
    Obj* userFolder = (Obj*)args[1].l;
    LogEvent("FileLogStream.initialize")
        .Utf16("path", path ? path->chars.data() : nullptr, path ? path->chars.size() : 0)
        .Utf16("userFolder", userFolder ? userFolder->chars.data() : nullptr, userFolder ? userFolder->chars.size() : 0)
        .Write();
    ReturnOrThrow(env, ScriptText("filelogstream.initialize", "return"), "FileLogStream.initialize");
    return Nothing();
}

jvalue B_UncaughtInitialize(Env* env, Method*, Obj*, const jvalue*) {
    LogEvent("UncaughtHandler.initialize").Write();
    // The flag is set only if initialize did not throw. JavaThread reads it to choose between the
    // default report and the native handler.
    if (ReturnOrThrow(env, ScriptText("uncaughthandler.initialize", "return"), "UncaughtHandler.initialize"))
        Vm.handlerInstalled = true;
    return Nothing();
}

// --- main ---

// Waits until the scenario releases a blocked main: the named event main.release_event is set or
// the file main.release_file exists; a wait longer than main.block_timeout_ms is a violation.
void Block(int call) {
    const char* eventName = ScriptValue("main.release_event");
    const char* fileName = ScriptValue("main.release_file");
    long long timeout = ScriptNumber("main.block_timeout_ms", 60000);
    LogEvent("main-blocked").Number("call", call).Write();
    // Nothing could ever end such a wait, so it is reported and main goes on at once, without a
    // main-released event.
    if (!eventName && !fileName) {
        Violation("main", "block without main.release_event or main.release_file");
        return;
    }
    HANDLE event = eventName ? CreateEventA(nullptr, TRUE, FALSE, eventName) : nullptr;
    DWORD start = GetTickCount();
    for (;;) {
        // This wait is also the pause of the loop. With no event to wait on, the Sleep below takes
        // over, so the file is polled about every 20 ms in both cases.
        if (event && WaitForSingleObject(event, 20) == WAIT_OBJECT_0) break;
        if (!event) Sleep(20);
        // If both an event and a file are named, whichever comes first ends the wait.
        if (fileName && GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES) break;
        if ((long long)(GetTickCount() - start) > timeout) {
            Violation("main", "blocked main was not released in time");
            break;
        }
    }
    if (event) CloseHandle(event);
    LogEvent("main-released").Number("call", call).Number("waitedMs", (long long)(GetTickCount() - start)).Write();
}

// --- a window of the application ---

// Logs each activation of the double's window: whether it is minimised then, and whether it is
// the foreground window.
static LRESULT CALLBACK DoubleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE)
        LogEvent("window-activated")
            .Bool("iconic", IsIconic(window) != 0)
            .Bool("foreground", GetForegroundWindow() == window)
            .Write();
    return DefWindowProcA(window, message, wParam, lParam);
}

enum WindowKind { WINDOW_NORMAL, WINDOW_MINIMIZED, WINDOW_DIALOG };

// Thread routine: makes a top-level window shown as the parameter says (normally; minimised
// without activation; or, as a toolkit shows a dialog without a parent, owned by a hidden window
// and shown without activation), logs window-created, then serves its messages until the process
// ends.
static DWORD WINAPI WindowThread(void* kindValue) {
    int kind = (int)(intptr_t)kindValue;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DoubleWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QuorvelDoubleWindow";
    RegisterClassA(&windowClass);
    HWND owner = kind == WINDOW_DIALOG ? CreateWindowExA(0, windowClass.lpszClassName, "hidden owner", WS_POPUP, 0, 0,
                                                         1, 1, nullptr, nullptr, windowClass.hInstance, nullptr)
                                       : nullptr;
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "double window", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200,
                                  owner, nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        Violation("main", "the window could not be made");
        return 0;
    }
    ShowWindow(window, kind == WINDOW_MINIMIZED ? SW_SHOWMINNOACTIVE
                       : kind == WINDOW_DIALOG  ? SW_SHOWNOACTIVATE
                                                : SW_SHOWNORMAL);
    LogEvent("window-created").Bool("iconic", IsIconic(window) != 0).Write();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

// Starts the window's thread and waits until the window is there (at most 10 s).
static void ShowDoubleWindow(const std::string& how) {
    int kind = how == "normal"      ? WINDOW_NORMAL
               : how == "minimized" ? WINDOW_MINIMIZED
               : how == "dialog"    ? WINDOW_DIALOG
                                    : -1;
    if (kind < 0) {
        Violation("main", "window wants normal, minimized or dialog, not " + how);
        return;
    }
    HANDLE thread = CreateThread(nullptr, 0, WindowThread, (void*)(intptr_t)kind, 0, nullptr);
    if (!thread) return Violation("main", "the window's thread could not be started");
    for (int i = 0; i < 500 && !FindWindowA("QuorvelDoubleWindow", "double window"); ++i) Sleep(20);
    CloseHandle(thread);
}

jvalue B_Main(Env* env, Method* m, Obj*, const jvalue* args) {
    int call;
    {
        Guard g;
        call = ++Vm.mainCalls;
    }
    Obj* argv = (Obj*)args[0].l;
    std::string list = "null";
    if (argv && argv->kind == OBJ_OBJECT_ARRAY) {
        list = "[";
        for (size_t i = 0; i < argv->elements.size(); ++i) {
            Obj* s = argv->elements[i];
            list += (i ? "," : "") +
                    (s && s->kind == OBJ_STRING ? JsonUtf16(s->chars.data(), s->chars.size()) : std::string("null"));
        }
        list += "]";
    }
    Obj* context = env->thread->contextLoader;
    // The caller's local references still alive, by their objects' types: what a launcher keeps
    // referenced during main.
    std::string liveLocals = "[";
    for (Ref* r : env->locals) {
        if (r->deleted) continue;
        Obj* o = r->obj;
        std::string type = !o                            ? "null"
                           : o->kind == OBJ_BYTE_ARRAY   ? "[B"
                           : o->kind == OBJ_OBJECT_ARRAY ? "[L" + o->elementClass->name + ";"
                           : o->kind == OBJ_CLASS        ? "class " + o->mirrorOf->name
                                                         : o->klass->name;
        liveLocals += (liveLocals.size() > 1 ? "," : "") + JsonAnsi(type.c_str());
    }
    liveLocals += "]";
    LogEvent("main")
        .Number("call", call)
        .Text("class", m->owner->name)
        .Raw("args", list)
        .Bool("mainThread", GetCurrentThreadId() == Vm.creatorTid)
        .Bool("attached", !env->javaThread)
        .Raw("contextLoader", context ? std::to_string(context->id) : std::string("null"))
        .Bool("contextLoaderIsDefiningLoader", context && context == m->owner->loader)
        .Raw("liveLocals", liveLocals)
        .Write();
    const char* perCall = ScriptValue(("main." + std::to_string(call)).c_str());
    std::string script = perCall ? perCall : ScriptText("main", "return");
    size_t at = 0;
    while (at <= script.size()) {
        size_t end = script.find(';', at);
        if (end == std::string::npos) end = script.size();
        std::string action = script.substr(at, end - at);
        at = end + 1;
        while (!action.empty() && action[0] == ' ') action.erase(0, 1);
        while (!action.empty() && action.back() == ' ') action.pop_back();
        std::string word = action.substr(0, action.find(' '));
        std::string rest = action.size() > word.size() ? action.substr(word.size() + 1) : std::string();
        if (action.empty()) continue;
        if (word == "return") break;
        if (word == "throw") {
            ThrowScripted(env, rest);
            break;
        }
        if (word == "exit")
            RunExit(atoi(rest.c_str()));
        else if (word == "thread-dies")
            StartJavaThread("dies " + rest);
        else if (word == "thread-runs")
            StartJavaThread("runs " + rest);
        else if (word == "sleep")
            Sleep((DWORD)atoi(rest.c_str()));
        else if (word == "block")
            Block(call);
        else if (word == "window")
            ShowDoubleWindow(rest);
        else
            Violation("main", "unknown scripted action: " + action);
    }
    LogEvent ev("main-end");
    ev.Number("call", call);
    if (env->pending) {
        Chars text = ThrowableText(env->pending);
        ev.Utf16("exception", text.data(), text.size());
    }
    ev.Write();
    return Nothing();
}

// --- Java threads ---

struct ThreadStart {
    // Filled by StartJavaThread and handed to the new thread, which owns it from then on and
    // deletes it. action is "runs MS" or "dies EXCEPTION".
    std::string action;
    std::string name;
};

// Shape of the native UncaughtException(String, String) of the handler class. It takes the class
// and not an object, followed by the message and the stack trace.
typedef void(JNICALL* UncaughtNative)(JNIEnv*, jclass, jstring, jstring);

DWORD WINAPI JavaThread(void* parameter) {
    ThreadStart* start = (ThreadStart*)parameter;
    Env* env = NewEnv(true, false, start->name);
    env->counted = true;
    LogEvent("thread-start").Text("name", start->name).Text("action", start->action).Write();
    if (start->action.compare(0, 5, "runs ") == 0) {
        Sleep((DWORD)atoi(start->action.c_str() + 5));
    } else {
        ThrowScripted(env, start->action.substr(5));
        Obj* t = env->pending;
        env->pending = nullptr;
        Chars text = ThrowableText(t);
        std::string report = "Exception in thread \"" + start->name + "\" " + t->stack;
        Klass* handler = FindKlass("UncaughtHandler");
        Method* native =
            handler ? FindMethod(handler, "UncaughtException", "(Ljava/lang/String;Ljava/lang/String;)V", false)
                    : nullptr;
        if (!Vm.handlerInstalled) {
            LogEvent("uncaught-default")
                .Text("thread", start->name)
                .Utf16("exception", text.data(), text.size())
                .Text("stderr", report)
                .Write();
        } else if (!native || !native->native) {
            LogEvent("uncaught-no-native")
                .Text("thread", start->name)
                .Utf16("exception", text.data(), text.size())
                .Write();
        } else {
            LogEvent("uncaught")
                .Text("thread", start->name)
                .Utf16("exception", text.data(), text.size())
                .Text("stackTrace", t->stack)
                .Write();
            jclass owner = (jclass)NewLocal(env, MirrorOf(handler));
            jstring message = (jstring)NewLocal(env, NewStringObj(text.data(), text.size()));
            jstring stack = (jstring)NewLocal(env, NewStringAnsi(t->stack.c_str()));
            ((UncaughtNative)native->native)((JNIEnv*)env, owner, message, stack);
            LogEvent("native-returned").Text("thread", start->name).Write();
        }
    }
    LogEvent("thread-end").Text("name", start->name).Write();
    EndEnv(env);
    delete start;
    return 0;
}

}  // namespace

Obj* SystemLoader() {
    Guard g;
    static Obj* loader = nullptr;
    // Made on first use and then shared, so comparing loaders by pointer works. Its class comes
    // from InitBehaviours, which has to run first.
    if (!loader) loader = NewObj(OBJ_INSTANCE, FindKlass("jdk/internal/loader/ClassLoaders$AppClassLoader"));
    return loader;
}

void StartJavaThread(const std::string& action) {
    static int count = 0;
    // Belongs to the new thread once it runs; JavaThread deletes it.
    ThreadStart* start = new ThreadStart();
    start->action = action;
    {
        Guard g;
        // Numbered from 0 under the guard, so threads started at the same time get different
        // names.
        start->name = "Thread-" + std::to_string(count++);
        ++Vm.liveThreads;  // counted before it runs, so that DestroyJavaVM cannot miss it
    }
    HANDLE thread = CreateThread(nullptr, 0, JavaThread, start, 0, nullptr);
    // Closing the handle does not stop the thread; nobody waits on it through the handle.
    if (thread) CloseHandle(thread);
}

void RunExit(int status) {
    // Logged ahead of the hook, which may end the process itself.
    LogEvent("System.exit").Number("status", status).Bool("exitHook", Vm.exitHook != nullptr).Write();
    if (Vm.exitHook) Vm.exitHook(status);
    // Reached when there is no hook or the hook has returned, so the process ends with this status
    // in either case.
    ExitProcess((UINT)status);
}

void PrintThroughHook(const char* format, ...) {
    // The logged text is cut at 2047 characters; the hook gets the format and its arguments and is
    // not bound by this limit.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogEvent("vm-print").Text("text", text).Bool("hook", Vm.printHook != nullptr).Write();
    if (!Vm.printHook) return;
    // vsnprintf has used up the argument list, so it must be started afresh for the hook.
    va_start(args, format);
    Vm.printHook(stderr, format, args);
    va_end(args);
}

void InitBehaviours() {
    Klass* object = MakeKlass("java/lang/Object", nullptr, ACC_PUBLIC);
    AddMethod(object, "<init>", "()V", ACC_PUBLIC, B_ObjectInit);
    AddMethod(object, "toString", "()Ljava/lang/String;", ACC_PUBLIC, B_ObjectToString);
    AddMethod(object, "getClass", "()Ljava/lang/Class;", ACC_PUBLIC, B_GetClass);
    Klass* cls = MakeKlass("java/lang/Class", object, ACC_PUBLIC);
    AddMethod(cls, "getName", "()Ljava/lang/String;", ACC_PUBLIC, B_ClassGetName);
    AddMethod(cls, "getClassLoader", "()Ljava/lang/ClassLoader;", ACC_PUBLIC, B_GetClassLoader);
    Klass* string = MakeKlass("java/lang/String", object, ACC_PUBLIC);
    AddMethod(string, "length", "()I", ACC_PUBLIC, B_StringLength);
    Klass* system = MakeKlass("java/lang/System", object, ACC_PUBLIC);
    AddMethod(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", ACC_PUBLIC | ACC_STATIC, B_GetProperty);
    AddMethod(system, "exit", "(I)V", ACC_PUBLIC | ACC_STATIC, B_Exit);
    Klass* throwable = MakeKlass("java/lang/Throwable", object, ACC_PUBLIC);
    AddMethod(throwable, "toString", "()Ljava/lang/String;", ACC_PUBLIC, B_ThrowableToString);
    AddMethod(throwable, "getMessage", "()Ljava/lang/String;", ACC_PUBLIC, B_GetMessage);
    AddMethod(throwable, "getCause", "()Ljava/lang/Throwable;", ACC_PUBLIC, B_GetCause);
    Klass* error = MakeKlass("java/lang/Error", throwable, ACC_PUBLIC);
    Klass* exception = MakeKlass("java/lang/Exception", throwable, ACC_PUBLIC);
    MakeKlass("java/lang/RuntimeException", exception, ACC_PUBLIC);
    MakeKlass("java/lang/LinkageError", error, ACC_PUBLIC);
    Klass* byteBuffer = MakeKlass("java/nio/ByteBuffer", object, ACC_PUBLIC | ACC_ABSTRACT);
    AddMethod(byteBuffer, "wrap", "([B)Ljava/nio/ByteBuffer;", ACC_PUBLIC | ACC_STATIC, B_ByteBufferWrap);
    Klass* thread = MakeKlass("java/lang/Thread", object, ACC_PUBLIC);
    AddMethod(thread, "currentThread", "()Ljava/lang/Thread;", ACC_PUBLIC | ACC_STATIC, B_CurrentThread);
    AddMethod(thread, "getContextClassLoader", "()Ljava/lang/ClassLoader;", ACC_PUBLIC, B_GetContextLoader);
    AddMethod(thread, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V", ACC_PUBLIC, B_SetContextLoader);
    Klass* loader = MakeKlass("java/lang/ClassLoader", object, ACC_PUBLIC | ACC_ABSTRACT);
    AddMethod(loader, "<init>", "()V", ACC_PUBLIC, B_ObjectInit);
    AddMethod(loader, "getSystemClassLoader", "()Ljava/lang/ClassLoader;", ACC_PUBLIC | ACC_STATIC, B_SystemLoader);
    MakeKlass("jdk/internal/loader/ClassLoaders$AppClassLoader", loader, ACC_PUBLIC);
}

void AttachBehaviours(Klass* k) {
    struct Entry {
        const char* className;
        const char* name;
        const char* descriptor;
        Behaviour behaviour;
    };
    static const Entry entries[] = {
        {"PackLoader", "<init>", "()V", B_LoaderInit},
        {"PackLoader", "initialize", "([B[B[B[B)Ljava/lang/Class;", B_PackInitialize},
        {"PackLoader", "initialize",
         "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;)"
         "Ljava/lang/Class;",
         B_PackInitializeBuffers},
        {"PackLoader", "initialize",
         "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;"
         "Ljava/lang/String;J)Ljava/lang/Class;",
         B_PackInitializeFile},
        {"ClassicLoader", "<init>", "()V", B_LoaderInit},
        {"ClassicLoader", "initialize", "([B)Ljava/lang/Class;", B_ClassicInitialize},
        {"FileLogStream", "initialize", "(Ljava/lang/String;Ljava/lang/String;)V", B_FileLogInitialize},
        {"UncaughtHandler", "initialize", "()V", B_UncaughtInitialize},
    };
    for (Method* m : k->methods) {
        for (const Entry& e : entries)
            if (k->name == e.className && m->name == e.name && m->descriptor == e.descriptor)
                m->behaviour = e.behaviour;
        if (!m->behaviour && m->name == "<init>") m->behaviour = B_ObjectInit;
    }
}
