// Internals of the Windows half of the JNI bridge: a jvm.dll whose every JNI call travels over a
// TCP connection of the calling thread to the Linux half, which makes it on the real VM.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "../wire.h"

// One connection, owned by one Windows thread and served by one Linux thread.
struct BridgeConnection {
    SOCKET socket;
    // Whether the thread has a pending Java exception, as the last reply told: 0 unknown (after
    // a post), 1 none, 2 pending. Only this thread's calls change it, so ExceptionCheck can
    // answer from here.
    int exception;
    WireBuffer out;
    WireBuffer in;
    struct BridgeEnv* env;
};

// What a JNIEnv* points at: the function table first, as JNI requires.
struct BridgeEnv {
    const struct JNINativeInterface_* functions;
    BridgeConnection* connection;
};

// A method as the Windows side knows it: the Linux table entry and the descriptor, which is
// what lets the variadic and va_list call forms read their arguments.
struct BridgeMethod {
    uint32_t index;
    int parameterCount;
    char result;
    char kinds[BRIDGE_MAX_ARGS];
};

extern JavaVM* BridgeVm;
extern DWORD BridgeTls;
extern VmPrintHook BridgePrintHook;
extern VmExitHook BridgeExitHook;

// Ends the process with a note on standard error; used when the Linux half is gone.
void BridgeFatal(const char* what);

// Opens a connection to the server named by QUORVEL_BRIDGE_SERVER ("HOST:PORT:KEY") and sends
// the session key and its first frame. Returns null when the value is missing or malformed or
// the server cannot be reached.
BridgeConnection* BridgeConnect(uint8_t helloKind, uint32_t token);
void BridgeClose(BridgeConnection* connection);
// A new environment bound to the connection, made the calling thread's own.
BridgeEnv* BridgeBindThread(BridgeConnection* connection);
void BridgeUnbindThread(void);
BridgeEnv* BridgeCurrentEnv(void);

// Starts a request of the operation on the environment's connection.
WireBuffer* BridgeRequest(JNIEnv* env, uint32_t operation);
// Sends the request and waits for its reply, running the natives and printing the texts that the
// Linux side sends meanwhile. Returns the reply's value; its blob is read with BridgeReplyBlob.
uint64_t BridgeExchange(JNIEnv* env);
// The same, with `count` bytes at `tail` sent as the rest of the request's body straight from
// where they lie (the frame buffer never holds them), e.g. a blob whose length was put last.
uint64_t BridgeExchangeWithTail(JNIEnv* env, const void* tail, uint32_t count);
// Sends the request with no reply to wait for: for the calls that give nothing and run no Java
// code. Their effects are in place before any later request of the thread is served.
void BridgePost(JNIEnv* env);
const unsigned char* BridgeReplyBlob(JNIEnv* env, uint32_t* count);

// Starts the thread that reads the control connection (exit, shadow threads, printed texts).
int BridgeStartControl(void);
// Sends a finished frame on the control connection (any thread); 0 when it cannot.
int BridgeSendControl(WireBuffer* b);

// Console programs (console.cpp), asked for by QUORVEL_BRIDGE_CONSOLE=1: the VM's output comes
// to this process's standard handles and Ctrl+C reaches the VM. Begin asks the server (0 when it
// refuses); Output writes a KIND_OUTPUT frame (on the control thread) and counts it; Await waits
// until `sent` frames have been written, or the control thread has ended (ControlEnded says so);
// Drain waits until the server has sent all.
int BridgeConsoleBegin(JNIEnv* env);
void BridgeConsoleOutput(WireBuffer* in);
void BridgeConsoleAwait(uint32_t sent);
void BridgeConsoleControlEnded(void);
void BridgeConsoleDrain(void);

// The JNIEnv function table, filled once.
const struct JNINativeInterface_* BridgeEnvTable(void);
BridgeMethod* BridgeMethodFor(uint32_t index, const char* signature);

static inline jobject BridgeObject(uint64_t handle) { return (jobject)(uintptr_t)(uint32_t)handle; }
static inline uint32_t BridgeHandle(jobject object) { return (uint32_t)(uintptr_t)object; }
