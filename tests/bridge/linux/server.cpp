// The Linux half of the JNI bridge: loads the installed JDK's libjvm.so, creates the real VM when
// the Windows side asks, and serves every connection on a Linux thread of its own (see README.md).
//
//   quorvel-bridge-server [--jvm PATH/libjvm.so] [--port-file FILE] [--idle-timeout SECONDS]
//
// Listens on 127.0.0.1 (a free port, written to the port file once listening) for one Windows
// process. Makes a random session key at start, written to the port file's second line in hex
// digits (mode 0600); a connection whose first bytes are not the key is closed unread. Ends when that process's control
// connection closes, with the status that System.exit gave (0 otherwise); ends with 2 when no process came within the
// idle time-out.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server.h"

JavaVM* RealVm;
static std::string jvmPath = "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so";
static int controlFd = -1;
static std::mutex controlLock;
static std::atomic<int> exitStatus{0};

// ---- frames ----------------------------------------------------------------------------------

bool SendFrame(int fd, WireBuffer* b) {
    if (b->failed) return false;
    uint32_t size = WireFinish(b);
    const unsigned char* p = b->data;
    while (size) {
        ssize_t sent = send(fd, p, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        size -= (uint32_t)sent;
    }
    return true;
}

static bool ReceiveAll(int fd, unsigned char* p, uint32_t count) {
    while (count) {
        ssize_t got = recv(fd, p, count, 0);
        if (got <= 0) return false;
        p += got;
        count -= (uint32_t)got;
    }
    return true;
}

int ReceiveFrame(int fd, WireBuffer* b) {
    uint32_t body = 0;
    if (!ReceiveAll(fd, (unsigned char*)&body, 4) || body == 0 || body > BRIDGE_MAX_FRAME) return 0;
    b->size = 0;
    b->read = 0;
    b->failed = 0;
    if (!WireReserve(b, body) || !ReceiveAll(fd, b->data, body)) return 0;
    b->size = body;
    return WireGetU8(b);
}

bool SendControl(WireBuffer* b) {
    std::lock_guard<std::mutex> hold(controlLock);
    return controlFd >= 0 && SendFrame(controlFd, b);
}

// ---- the calling thread's side and its handles --------------------------------------------------

static thread_local ThreadSide side;
static thread_local std::vector<jobject> locals;
static std::mutex globalsLock;
static std::vector<jobject> globals;

ThreadSide& Side() { return side; }

// A Java thread that had a shadow closes its connection when it ends, which ends the shadow.
ThreadSide::~ThreadSide() {
    if (shadow && fd >= 0) close(fd);
}

uint32_t AddLocal(jobject object) {
    if (!object) return 0;
    locals.push_back(object);
    return (uint32_t)locals.size();
}

static const uint32_t GLOBAL_HANDLE = 0x80000000u;

uint32_t AddGlobal(jobject object) {
    if (!object) return 0;
    std::lock_guard<std::mutex> hold(globalsLock);
    globals.push_back(object);
    return GLOBAL_HANDLE | (uint32_t)(globals.size() - 1);
}

jobject TakeGlobal(uint32_t handle) {
    std::lock_guard<std::mutex> hold(globalsLock);
    uint32_t index = handle & ~GLOBAL_HANDLE;
    if (!(handle & GLOBAL_HANDLE) || index >= globals.size()) return nullptr;
    jobject object = globals[index];
    globals[index] = nullptr;
    return object;
}

jobject Resolve(uint32_t handle) {
    if (handle == 0) return nullptr;
    if (handle & GLOBAL_HANDLE) {
        std::lock_guard<std::mutex> hold(globalsLock);
        uint32_t index = handle & ~GLOBAL_HANDLE;
        return index < globals.size() ? globals[index] : nullptr;
    }
    return handle <= locals.size() ? locals[handle - 1] : nullptr;
}

void ForgetLocal(uint32_t handle) {
    if (handle && !(handle & GLOBAL_HANDLE) && handle <= locals.size()) locals[handle - 1] = nullptr;
}

size_t LocalMark() { return locals.size(); }
void LocalRelease(size_t mark) {
    if (mark < locals.size()) locals.resize(mark);
}

// ---- serving ------------------------------------------------------------------------------------

// QUORVEL_BRIDGE_TRACE=1 makes the server write each request's operation and time to standard
// error, for finding where a start spends its time.
static const bool tracing = getenv("QUORVEL_BRIDGE_TRACE") != nullptr;

// On the monotonic clock (CLOCK_MONOTONIC, as Python's time.monotonic()), in milliseconds.
static double Milliseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

bool Serve(int fd, WireBuffer* in, WireBuffer* out, uint64_t* returned) {
    for (;;) {
        int kind = ReceiveFrame(fd, in);
        if (kind == KIND_REQUEST || kind == KIND_POST) {
            auto began = std::chrono::steady_clock::now();
            if (tracing) {
                uint32_t op = 0;
                if (in->size >= 5) memcpy(&op, in->data + 1, 4);
                Dispatch(side.env, in, out);
                fprintf(stderr, "trace %.3f ms: operation %4u took %8.3f ms\n", Milliseconds(began), op,
                        Milliseconds(std::chrono::steady_clock::now()) - Milliseconds(began));
            } else {
                Dispatch(side.env, in, out);
            }
            WireShrink(in);
            // What the call wrote goes out before its reply, as it would on Windows.
            if (kind == KIND_REQUEST && (!SendOutputMark(fd, &side.outputMark) || !SendFrame(fd, out))) return false;
        } else if (kind == KIND_RETURN) {
            *returned = WireGetU64(in);
            return true;
        } else {
            return false;
        }
    }
}

// The thread of one ordinary connection: the creating thread, or a thread that attaches.
static void* ConnectionThread(void* arg) {
    int fd = (int)(intptr_t)arg;
    side.fd = fd;
    WireBuffer in = {}, out = {};
    uint64_t ignored = 0;
    Serve(fd, &in, &out, &ignored);
    if (side.attached && RealVm) (*RealVm)->DetachCurrentThread(RealVm);
    side.attached = false;
    side.env = nullptr;
    close(fd);
    side.fd = -1;
    free(in.data);
    free(out.data);
    return nullptr;
}

// Java and the VM want deep stacks; the default of a pthread may be smaller than the VM asks.
static bool StartThread(void* (*body)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 16u << 20);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    bool ok = pthread_create(&t, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

// The control connection carries the console's control events towards Linux; it ending means
// the Windows process has gone, and the server goes with it.
static void* ControlThread(void*) {
    WireBuffer in = {};
    for (;;) {
        int kind = ReceiveFrame(controlFd, &in);
        if (kind == KIND_CONSOLE_EVENT)
            RaiseConsoleEvent(WireGetU32(&in));
        else if (kind == 0)
            break;
    }
    fflush(nullptr);  // every stream, a -Xlog file of the VM's too
    _exit(exitStatus.load());
}

// ---- shadows --------------------------------------------------------------------------------

static std::mutex shadowLock;
static std::condition_variable shadowArrived;
static std::map<uint32_t, int> shadowFds;
static std::atomic<uint32_t> shadowTokens{0};

uint32_t NewShadowToken() { return ++shadowTokens; }

int AwaitShadow(uint32_t token) {
    std::unique_lock<std::mutex> hold(shadowLock);
    bool ok = shadowArrived.wait_for(hold, std::chrono::seconds(20), [&] { return shadowFds.count(token) != 0; });
    if (!ok) return -1;
    int fd = shadowFds[token];
    shadowFds.erase(token);
    return fd;
}

// ---- hooks of the VM ----------------------------------------------------------------------------

// System.exit: tell the Windows side, which ends its process with the status; the closed control
// connection then ends this one. The VM's call never returns to Java meanwhile.
static void JNICALL ExitHook(jint status) {
    exitStatus = status;
    StopConsoleForwarding();
    WireBuffer b = {};
    WireStart(&b, KIND_EXIT);
    WirePutU32(&b, (uint32_t)status);
    bool sent = SendControl(&b);
    free(b.data);
    fflush(nullptr);
    if (sent) sleep(30);
    _exit(status);
}

// The VM's printing, carried to the Windows hook: on the thread's own connection while that
// thread serves a Windows call (so that the text arrives before the call's reply), otherwise on
// the control connection.
static jint JNICALL PrintHook(void* stream, const char* format, va_list args) {
    // A file of the VM's own (a -Xlog file) gets its text here, as the launcher prints it there
    // through the VM's C library on Windows; the Windows hook sees the standard streams' texts.
    if (stream && stream != stdout && stream != stderr) return vfprintf((FILE*)stream, format, args);
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string text;
    if ((size_t)n < sizeof small) {
        text.assign(small, (size_t)n);
    } else {
        text.resize((size_t)n + 1);
        vsnprintf(&text[0], text.size(), format, args);
        text.resize((size_t)n);
    }
    WireBuffer b = {};
    WireStart(&b, KIND_PRINT);
    WirePutText(&b, text.c_str());
    if (side.fd >= 0) {
        SendOutputMark(side.fd, &side.outputMark);  // what the thread wrote before comes first
        SendFrame(side.fd, &b);
    } else {
        SendControl(&b);
    }
    free(b.data);
    return n;
}

// The options that name a file the VM itself opens: a Windows path in them (a drive letter, to the
// option's end) becomes the Linux path that Wine gives it, so that the file is the one the Windows
// side looks at: Z: is the Linux root, any other drive is resolved through the prefix's dosdevices
// links when WINEPREFIX is in the server's environment.
static const char* const FileOptions[] = {"-XX:SharedArchiveFile=", "-XX:ArchiveClassesAtExit=", "-Xlog:"};

// The option with its Windows path mapped as above, or null when it is no such option.
static const char* LinuxFileOption(const char* text) {
    static std::vector<std::string> kept(16);  // the VM reads its options for its whole life
    static size_t used = 0;
    const char* prefix = getenv("WINEPREFIX");
    for (const char* option : FileOptions) {
        size_t length = strlen(option);
        if (strncmp(text, option, length) || used == kept.size()) continue;
        const char* drive = text + length;
        while (*drive && !(isalpha((unsigned char)drive[0]) && drive[1] == ':' && drive[2] == '\\')) ++drive;
        char letter = (char)tolower((unsigned char)*drive);
        if (!*drive || (letter != 'z' && !(prefix && *prefix))) continue;
        std::string root = "/";
        if (letter != 'z') {  // the link's own target: the VM would split a path at the "c:" of its name
            char resolved[PATH_MAX];
            std::string link = std::string(prefix) + "/dosdevices/" + letter + ":";
            if (!realpath(link.c_str(), resolved)) continue;
            root = std::string(resolved) + "/";
        }
        std::string& mapped = kept[used++];
        mapped.assign(text, (size_t)(drive - text));
        mapped += root;
        for (const char* c = drive + 3; *c; ++c) mapped += *c == '\\' ? '/' : *c;
        return mapped.c_str();
    }
    return nullptr;
}

// OP_CREATE: u32 version, u8 ignoreUnrecognized, u32 n, n option texts. The options go to the VM
// as they are, in their order (but for a Z: path in the file options above); "vfprintf" and
// "exit" (which the Windows side keeps for itself) become the bridge's own hooks in their places,
// and the exit hook comes first when the Windows side gave none.
jint CreateRealVm(WireBuffer* in) {
    if (RealVm) return JNI_EEXIST;
    void* library = dlopen(jvmPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        fprintf(stderr, "bridge server: %s\n", dlerror());
        return JNI_ERR;
    }
    CreateJavaVMProc create = (CreateJavaVMProc)dlsym(library, "JNI_CreateJavaVM");
    if (!create) return JNI_ERR;
    JavaVMInitArgs args = {};
    args.version = (jint)WireGetU32(in);
    args.ignoreUnrecognized = WireGetU8(in);
    uint32_t n = WireGetU32(in);
    if (n > 4096) return JNI_EINVAL;
    std::vector<JavaVMOption> options;
    bool exitGiven = false;
    for (uint32_t i = 0; i < n; i++) {
        const char* text = WireGetText(in);
        if (!text) continue;
        if (strcmp(text, "exit") == 0) {
            exitGiven = true;
            options.push_back(JavaVMOption{(char*)"exit", (void*)&ExitHook});
        } else if (strcmp(text, "vfprintf") == 0) {
            options.push_back(JavaVMOption{(char*)"vfprintf", (void*)&PrintHook});
        } else {
            const char* mapped = LinuxFileOption(text);
            options.push_back(JavaVMOption{(char*)(mapped ? mapped : text), nullptr});
        }
    }
    if (in->failed) return JNI_EINVAL;
    if (!exitGiven) options.insert(options.begin(), JavaVMOption{(char*)"exit", (void*)&ExitHook});
    args.nOptions = (jint)options.size();
    args.options = options.data();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result = create(&vm, (void**)&env, &args);
    if (result == JNI_OK) {
        RealVm = vm;
        side.env = env;
        side.attached = true;
    }
    return result;
}

// ---- natives registered from Windows -------------------------------------------------------

struct RemoteNative {
    uint64_t function;
    std::string signature;
    char kinds[BRIDGE_MAX_ARGS];
    int count;
    char result;
};
static RemoteNative natives[BRIDGE_STUBS];
static std::atomic<int> nativeCount{0};

// The Java thread's call of native N: forwarded to the Windows thread that stands for this Java
// thread (the connection it serves, or a shadow made on first use), whose JNI calls are served
// here until the native returns.
static jlong RunRemoteNative(int n, JNIEnv* env, jobject self, va_list ap) {
    RemoteNative& native = natives[n];
    if (side.fd < 0) {
        uint32_t token = NewShadowToken();
        WireBuffer ask = {};
        WireStart(&ask, KIND_SHADOW);
        WirePutU32(&ask, token);
        bool sent = SendControl(&ask);
        free(ask.data);
        int fd = sent ? AwaitShadow(token) : -1;
        if (fd < 0) {
            fprintf(stderr, "bridge server: no Windows thread for a native call\n");
            return 0;
        }
        side.fd = fd;
        side.shadow = true;
    }
    JNIEnv* outerEnv = side.env;
    side.env = env;
    size_t mark = LocalMark();
    WireBuffer in = {}, out = {};
    WireStart(&out, KIND_CALLBACK);
    WirePutU64(&out, native.function);
    WirePutText(&out, native.signature.c_str());
    WirePutU32(&out, (uint32_t)native.count + 1);
    WirePutU64(&out, AddLocal(self));
    for (int i = 0; i < native.count; i++) {
        switch (native.kinds[i]) {
            case 'J':
                WirePutU64(&out, (uint64_t)va_arg(ap, jlong));
                break;
            case 'L':
                WirePutU64(&out, AddLocal(va_arg(ap, jobject)));
                break;
            case 'Z':
                WirePutU64(&out, (uint8_t)va_arg(ap, int));
                break;
            case 'C':
                WirePutU64(&out, (uint16_t)va_arg(ap, int));
                break;
            case 'B':
                WirePutU64(&out, (uint64_t)(int64_t)(int8_t)va_arg(ap, int));
                break;
            case 'S':
                WirePutU64(&out, (uint64_t)(int64_t)(int16_t)va_arg(ap, int));
                break;
            default:
                WirePutU64(&out, (uint64_t)(int64_t)va_arg(ap, int));
                break;
        }
    }
    uint64_t value = 0;
    bool returned =
        SendOutputMark(side.fd, &side.outputMark) && SendFrame(side.fd, &out) && Serve(side.fd, &in, &out, &value);
    free(in.data);
    free(out.data);
    if (!returned) {
        // The Windows process is going away (a native that ended it, a crash); the closed
        // control connection ends this process in a moment.
        for (;;) pause();
    }
    jlong result = (jlong)value;
    if (native.result == 'L') {
        jobject object = Resolve((uint32_t)value);
        result = (jlong)(intptr_t)(object ? (*env)->NewLocalRef(env, object) : nullptr);
    }
    LocalRelease(mark);
    side.env = outerEnv;
    return result;
}

template <int N>
static jlong JNICALL NativeStub(JNIEnv* env, jobject self, ...) {
    va_list ap;
    va_start(ap, self);
    jlong r = RunRemoteNative(N, env, self, ap);
    va_end(ap);
    return r;
}

template <int... N>
static void* StubAt(int n, std::integer_sequence<int, N...>) {
    static void* const all[] = {(void*)&NativeStub<N>...};
    return all[n];
}

// RegisterNatives: u32 n, then per method the name, the descriptor and the Windows address.
// Descriptors with float or double parameters or results, or more than 12 words of arguments,
// are refused (JNI_ERR): the stubs pass integer-class values only, which covers every native the
// launcher registers.
jint RegisterRemoteNatives(JNIEnv* env, jclass cls, WireBuffer* in) {
    uint32_t n = WireGetU32(in);
    if (n > BRIDGE_STUBS) return JNI_ERR;
    std::vector<JNINativeMethod> methods;
    for (uint32_t i = 0; i < n; i++) {
        const char* name = WireGetText(in);
        const char* sig = WireGetText(in);
        uint64_t function = WireGetU64(in);
        if (in->failed || !name || !sig) return JNI_ERR;
        char kinds[BRIDGE_MAX_ARGS];
        char result = 0;
        int count = WireParseSignature(sig, kinds, BRIDGE_MAX_ARGS, &result);
        // The Windows side passes at most 12 words: the environment, the object or class, and
        // the parameters, a long taking two words on 32-bit Windows.
        bool carried = count >= 0 && result != 'F' && result != 'D';
        int words = 2;
        for (int k = 0; carried && k < count; k++) {
            carried = kinds[k] != 'F' && kinds[k] != 'D';
            words += kinds[k] == 'J' ? 2 : 1;
        }
        if (!carried || words > 12) {
            fprintf(stderr, "bridge server: cannot carry native %s%s\n", name, sig);
            return JNI_ERR;
        }
        int slot = nativeCount++;
        if (slot >= BRIDGE_STUBS) return JNI_ERR;
        RemoteNative& native = natives[slot];
        native.function = function;
        native.signature = sig;
        memcpy(native.kinds, kinds, sizeof kinds);
        native.count = count;
        native.result = result;
        methods.push_back(
            JNINativeMethod{(char*)name, (char*)sig, StubAt(slot, std::make_integer_sequence<int, BRIDGE_STUBS>())});
    }
    return (*env)->RegisterNatives(env, cls, methods.data(), (jint)methods.size());
}

// ---- the session key ----------------------------------------------------------------------------

static uint8_t sessionKey[BRIDGE_KEY_SIZE];

// Fills the session key from the kernel's random source; false when it cannot.
static bool MakeSessionKey() {
    size_t filled = 0;
    while (filled < sizeof sessionKey) {
        ssize_t got = getrandom(sessionKey + filled, sizeof sessionKey - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        filled += (size_t)got;
    }
    return true;
}

static std::string SessionKeyHex() {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : sessionKey) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Reads the first BRIDGE_KEY_SIZE bytes of a new connection, and nothing more, waiting at most
// a few seconds (the accepting loop must not hang on a peer that sends nothing), and compares
// them with the session key in constant time. False when they are not the key or do not come.
static bool KeyMatches(int fd) {
    timeval wait = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    uint8_t given[BRIDGE_KEY_SIZE];
    if (!ReceiveAll(fd, given, sizeof given)) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < sizeof given; i++) difference |= (uint8_t)(given[i] ^ sessionKey[i]);
    return difference == 0;
}

// Writes "PORT\nKEY\n" to the file, readable by its owner only, through a temporary file and a
// rename, so that a reader never sees half of it. False (errno set) when it cannot.
static bool WritePortFile(const std::string& path, int port) {
    std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return false;
    }
    bool written = fprintf(f, "%d\n%s\n", port, SessionKeyHex().c_str()) > 0;
    return fclose(f) == 0 && written && rename(temporary.c_str(), path.c_str()) == 0;
}

// ---- the server ---------------------------------------------------------------------------------

int main(int argc, char** argv) {
    std::string portFile;
    int idleSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--jvm")
            jvmPath = argv[i + 1];
        else if (key == "--port-file")
            portFile = argv[i + 1];
        else if (key == "--idle-timeout")
            idleSeconds = atoi(argv[i + 1]);
        else {
            fprintf(stderr, "usage: %s [--jvm libjvm.so] [--port-file FILE] [--idle-timeout S]\n", argv[0]);
            return 64;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    if (!MakeSessionKey()) {
        perror("bridge server: session key");
        return 1;
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, (sockaddr*)&address, sizeof address) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, (sockaddr*)&address, &length) != 0) {
        perror("bridge server: listen");
        return 1;
    }
    int port = ntohs(address.sin_port);
    if (!portFile.empty()) {
        if (!WritePortFile(portFile, port)) {
            perror("bridge server: port file");
            return 1;
        }
    } else {
        fprintf(stderr, "bridge server: listening, QUORVEL_BRIDGE_SERVER=127.0.0.1:%d:%s\n", port,
                SessionKeyHex().c_str());
    }
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p = {listener, POLLIN, 0};
        int ready = poll(&p, 1, 1000);
        if (ready <= 0) {
            bool idle = controlFd < 0 && std::chrono::steady_clock::now() - started > std::chrono::seconds(idleSeconds);
            if (idle) {
                fprintf(stderr, "bridge server: no Windows process came\n");
                return 2;
            }
            continue;
        }
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        // A connection that does not begin with the key is some other local process: it gets
        // nothing, not even a reading of its frames.
        if (!KeyMatches(fd)) {
            close(fd);
            continue;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        WireBuffer hello = {};
        int kind = ReceiveFrame(fd, &hello);
        timeval forever = {0, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
        if (kind == KIND_HELLO_CONTROL) {
            std::lock_guard<std::mutex> hold(controlLock);
            if (controlFd >= 0) {
                close(fd);  // one Windows process per server
            } else {
                controlFd = fd;
                StartThread(ControlThread, nullptr);
            }
        } else if (kind == KIND_HELLO_THREAD && controlFd >= 0) {
            if (!StartThread(ConnectionThread, (void*)(intptr_t)fd)) close(fd);
        } else if (kind == KIND_HELLO_SHADOW && controlFd >= 0) {
            uint32_t token = WireGetU32(&hello);
            std::lock_guard<std::mutex> hold(shadowLock);
            shadowFds[token] = fd;
            shadowArrived.notify_all();
        } else {
            close(fd);
        }
        free(hello.data);
    }
}
