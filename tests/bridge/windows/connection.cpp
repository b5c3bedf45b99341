// Connections of the Windows half: one per thread, the request/reply exchange, the natives that
// the Linux side calls back, shadow threads for Java threads, and the control connection.
#include <ws2tcpip.h>
#include <stdio.h>

#include "bridge.h"

DWORD BridgeTls = TLS_OUT_OF_INDEXES;
VmPrintHook BridgePrintHook;
VmExitHook BridgeExitHook;
static BridgeConnection* controlConnection;

void BridgeFatal(const char* what) {
    fprintf(stderr, "jvm bridge: %s (error %d)\n", what, (int)WSAGetLastError());
    fflush(stderr);
    ExitProcess(120);
}

static int SendAll(SOCKET s, const unsigned char* data, uint32_t count) {
    while (count) {
        int sent = send(s, (const char*)data, count > 0x40000000u ? 0x40000000 : (int)count, 0);
        if (sent <= 0) return 0;
        data += sent;
        count -= (uint32_t)sent;
    }
    return 1;
}

static int ReceiveAll(SOCKET s, unsigned char* data, uint32_t count) {
    while (count) {
        int got = recv(s, (char*)data, count > 0x40000000u ? 0x40000000 : (int)count, 0);
        if (got <= 0) return 0;
        data += got;
        count -= (uint32_t)got;
    }
    return 1;
}

static int SendFrame(SOCKET s, WireBuffer* b) {
    if (b->failed) return 0;
    uint32_t size = WireFinish(b);
    return SendAll(s, b->data, size);
}

// Reads one frame into the buffer; returns its kind, or 0 when the connection has ended.
static int ReceiveFrame(SOCKET s, WireBuffer* b) {
    uint32_t body = 0;
    if (!ReceiveAll(s, (unsigned char*)&body, 4) || body == 0 || body > BRIDGE_MAX_FRAME) return 0;
    b->size = 0;
    b->read = 0;
    b->failed = 0;
    if (!WireReserve(b, body) || !ReceiveAll(s, b->data, body)) return 0;
    b->size = body;
    return WireGetU8(b);
}

// QUORVEL_BRIDGE_SERVER is "HOST:PORT:KEY", KEY the server's session key in hex digits. Fills
// the host and port texts and the key; returns 0 when the value is missing or malformed.
static int ParseServer(char* host, size_t hostSize, char* port, size_t portSize, uint8_t key[BRIDGE_KEY_SIZE]) {
    const char* server = getenv("QUORVEL_BRIDGE_SERVER");
    if (!server) return 0;
    const char* first = strchr(server, ':');
    const char* second = first ? strchr(first + 1, ':') : 0;
    if (!second || first == server || (size_t)(first - server) >= hostSize || second == first + 1 ||
        (size_t)(second - first - 1) >= portSize)
        return 0;
    memcpy(host, server, first - server);
    host[first - server] = 0;
    memcpy(port, first + 1, second - first - 1);
    port[second - first - 1] = 0;
    return WireKeyFromHex(second + 1, strlen(second + 1), key);
}

BridgeConnection* BridgeConnect(uint8_t helloKind, uint32_t token) {
    char host[64], port[16];
    uint8_t key[BRIDGE_KEY_SIZE];
    if (!ParseServer(host, sizeof host, port, sizeof port, key)) return 0;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = 0;
    if (getaddrinfo(host, port, &hints, &found) != 0 || !found) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET || connect(s, found->ai_addr, (int)found->ai_addrlen) != 0) {
        freeaddrinfo(found);
        if (s != INVALID_SOCKET) closesocket(s);
        return 0;
    }
    freeaddrinfo(found);
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
    BridgeConnection* c = (BridgeConnection*)calloc(1, sizeof(BridgeConnection));
    if (!c) {
        closesocket(s);
        return 0;
    }
    c->socket = s;
    // The key goes first: the server reads nothing else from a connection until it has it.
    int keySent = SendAll(s, key, sizeof key);
    SecureZeroMemory(key, sizeof key);
    WireStart(&c->out, helloKind);
    if (helloKind == KIND_HELLO_SHADOW) WirePutU32(&c->out, token);
    if (!keySent || !SendFrame(s, &c->out)) {
        BridgeClose(c);
        return 0;
    }
    return c;
}

void BridgeClose(BridgeConnection* c) {
    if (!c) return;
    closesocket(c->socket);
    free(c->out.data);
    free(c->in.data);
    free(c);
}

BridgeEnv* BridgeBindThread(BridgeConnection* c) {
    BridgeEnv* e = (BridgeEnv*)calloc(1, sizeof(BridgeEnv));
    if (!e) return 0;
    e->functions = BridgeEnvTable();
    e->connection = c;
    c->env = e;
    TlsSetValue(BridgeTls, e);
    return e;
}

void BridgeUnbindThread(void) {
    BridgeEnv* e = BridgeCurrentEnv();
    if (!e) return;
    TlsSetValue(BridgeTls, 0);
    BridgeClose(e->connection);
    free(e);
}

BridgeEnv* BridgeCurrentEnv(void) { return (BridgeEnv*)TlsGetValue(BridgeTls); }

WireBuffer* BridgeRequest(JNIEnv* env, uint32_t operation) {
    WireBuffer* b = &((BridgeEnv*)env)->connection->out;
    WireStart(b, KIND_REQUEST);
    WirePutU32(b, operation);
    return b;
}

// Calls a __stdcall (x64: the one convention) function of `count` word arguments and gives back
// edx:eax (rax), which holds every result kind but a floating-point one.
static uint64_t CallWords(void* function, const uintptr_t* w, int count) {
    typedef uintptr_t W;
    switch (count) {
        case 2:
            return ((uint64_t(JNICALL*)(W, W))function)(w[0], w[1]);
        case 3:
            return ((uint64_t(JNICALL*)(W, W, W))function)(w[0], w[1], w[2]);
        case 4:
            return ((uint64_t(JNICALL*)(W, W, W, W))function)(w[0], w[1], w[2], w[3]);
        case 5:
            return ((uint64_t(JNICALL*)(W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4]);
        case 6:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4], w[5]);
        case 7:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
        case 8:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                                                                          w[7]);
        case 9:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                                                                             w[7], w[8]);
        case 10:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4], w[5],
                                                                                w[6], w[7], w[8], w[9]);
        case 11:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W, W, W, W, W, W))function)(w[0], w[1], w[2], w[3], w[4], w[5],
                                                                                   w[6], w[7], w[8], w[9], w[10]);
        case 12:
            return ((uint64_t(JNICALL*)(W, W, W, W, W, W, W, W, W, W, W, W))function)(
                w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
        default:
            BridgeFatal("a registered native takes more arguments than the bridge passes");
            return 0;
    }
}

// Runs the native of a CALLBACK frame (u64 function, text descriptor, u32 n, n u64 values: the
// object or class, then the parameters) with the environment of this connection, and answers
// with a RETURN frame.
static void RunCallback(BridgeConnection* c) {
    uint64_t function = WireGetU64(&c->in);
    const char* sig = WireGetText(&c->in);
    char kinds[BRIDGE_MAX_ARGS];
    char result = 'V';
    int count = WireParseSignature(sig, kinds, BRIDGE_MAX_ARGS, &result);
    uint32_t values = WireGetU32(&c->in);
    if (count < 0 || values != (uint32_t)count + 1) BridgeFatal("malformed native call");
    uintptr_t words[2 + 2 * BRIDGE_MAX_ARGS];
    int n = 0;
    words[n++] = (uintptr_t)c->env;
    words[n++] = (uintptr_t)(uint32_t)WireGetU64(&c->in);
    for (int i = 0; i < count; i++) {
        uint64_t v = WireGetU64(&c->in);
        if (kinds[i] == 'J' && sizeof(uintptr_t) == 4) {
            words[n++] = (uintptr_t)(uint32_t)v;
            words[n++] = (uintptr_t)(uint32_t)(v >> 32);
        } else {
            words[n++] = (uintptr_t)v;
        }
    }
    if (c->in.failed) BridgeFatal("malformed native call");
    // A native is entered with no exception pending; what it leaves, the next reply tells.
    c->exception = 1;
    uint64_t r = CallWords((void*)(uintptr_t)function, words, n);
    switch (result) {
        case 'Z':
            r &= 0xFF;
            break;
        case 'B':
            r = (uint64_t)(int64_t)(int8_t)r;
            break;
        case 'C':
            r &= 0xFFFF;
            break;
        case 'S':
            r = (uint64_t)(int64_t)(int16_t)r;
            break;
        case 'I':
            r = (uint64_t)(int64_t)(int32_t)r;
            break;
        case 'L':
            r = (uint32_t)r;
            break;
        case 'V':
            r = 0;
            break;
        default:
            break;
    }
    WireStart(&c->out, KIND_RETURN);
    WirePutU64(&c->out, r);
    if (!SendFrame(c->socket, &c->out)) BridgeFatal("connection to the Linux side lost");
    c->exception = 0;
}

// Hands a text printed by the VM to the hook that the "vfprintf" option named.
static void RunPrint(BridgeConnection* c) {
    const char* text = WireGetText(&c->in);
    if (!text || !BridgePrintHook) return;
    // The hook is a vfprintf: one "%s" and a va_list that holds the text's address.
    void* list[2] = {(void*)text, 0};
    BridgePrintHook(stderr, "%s", (va_list)list);
}

// Waits for the reply to the request just sent, running the callbacks and prints that come first
// and waiting, at a KIND_OUTPUT_SENT, until the control thread has written the VM's output.
static uint64_t AwaitReply(BridgeConnection* c) {
    for (;;) {
        int kind = ReceiveFrame(c->socket, &c->in);
        if (kind == KIND_REPLY) {
            uint64_t value = WireGetU64(&c->in);
            c->exception = WireGetU8(&c->in) ? 2 : 1;
            return value;
        }
        if (kind == KIND_CALLBACK) {
            RunCallback(c);
        } else if (kind == KIND_PRINT) {
            RunPrint(c);
        } else if (kind == KIND_OUTPUT_SENT) {
            BridgeConsoleAwait(WireGetU32(&c->in));
        } else {
            BridgeFatal("connection to the Linux side lost");
        }
    }
}

uint64_t BridgeExchange(JNIEnv* env) {
    BridgeConnection* c = ((BridgeEnv*)env)->connection;
    if (!SendFrame(c->socket, &c->out)) BridgeFatal("connection to the Linux side lost");
    WireShrink(&c->out);
    return AwaitReply(c);
}

uint64_t BridgeExchangeWithTail(JNIEnv* env, const void* tail, uint32_t count) {
    BridgeConnection* c = ((BridgeEnv*)env)->connection;
    WireBuffer* b = &c->out;
    uint32_t body = b->size - 4 + count;
    if (b->failed || count > BRIDGE_MAX_FRAME - b->size) BridgeFatal("a request too large for the bridge");
    memcpy(b->data, &body, 4);
    if (!SendAll(c->socket, b->data, b->size) || !SendAll(c->socket, (const unsigned char*)tail, count))
        BridgeFatal("connection to the Linux side lost");
    return AwaitReply(c);
}

void BridgePost(JNIEnv* env) {
    BridgeConnection* c = ((BridgeEnv*)env)->connection;
    c->out.data[4] = KIND_POST;
    c->exception = 0;
    if (!SendFrame(c->socket, &c->out)) BridgeFatal("connection to the Linux side lost");
    WireShrink(&c->out);
}

const unsigned char* BridgeReplyBlob(JNIEnv* env, uint32_t* count) {
    return WireGetBlob(&((BridgeEnv*)env)->connection->in, count);
}

// A shadow thread stands for one Java thread that calls registered natives: it runs each
// native that arrives on its connection until the Linux side closes it.
static DWORD WINAPI ShadowThread(void* token) {
    BridgeConnection* c = BridgeConnect(KIND_HELLO_SHADOW, (uint32_t)(uintptr_t)token);
    if (!c) return 0;
    BridgeEnv* e = BridgeBindThread(c);
    if (!e) BridgeFatal("out of memory");
    for (;;) {
        int kind = ReceiveFrame(c->socket, &c->in);
        if (kind == KIND_CALLBACK) {
            RunCallback(c);
        } else if (kind == KIND_PRINT) {
            RunPrint(c);
        } else if (kind == KIND_OUTPUT_SENT) {
            BridgeConsoleAwait(WireGetU32(&c->in));
        } else {
            break;
        }
    }
    BridgeUnbindThread();
    return 0;
}

static DWORD WINAPI ControlThread(void*) {
    BridgeConnection* c = controlConnection;
    for (;;) {
        int kind = ReceiveFrame(c->socket, &c->in);
        if (kind == KIND_EXIT) {
            jint status = (jint)WireGetU32(&c->in);
            if (BridgeExitHook) BridgeExitHook(status);
            ExitProcess((UINT)status);
        } else if (kind == KIND_SHADOW) {
            uint32_t token = WireGetU32(&c->in);
            HANDLE h = CreateThread(0, 0, ShadowThread, (void*)(uintptr_t)token, 0, 0);
            if (h) CloseHandle(h);
        } else if (kind == KIND_PRINT) {
            RunPrint(c);
        } else if (kind == KIND_OUTPUT) {
            BridgeConsoleOutput(&c->in);
        } else {
            BridgeConsoleControlEnded();
            return 0;
        }
    }
}

int BridgeSendControl(WireBuffer* b) {
    static LONG lock;
    if (!controlConnection) return 0;
    while (InterlockedExchange(&lock, 1)) Sleep(0);
    int sent = SendFrame(controlConnection->socket, b);
    InterlockedExchange(&lock, 0);
    return sent;
}

int BridgeStartControl(void) {
    if (controlConnection) return 1;
    controlConnection = BridgeConnect(KIND_HELLO_CONTROL, 0);
    if (!controlConnection) return 0;
    HANDLE h = CreateThread(0, 0, ControlThread, 0, 0, 0);
    if (!h) return 0;
    CloseHandle(h);
    return 1;
}
