// The exports of the bridge's jvm.dll and the JavaVM functions: creating the VM opens the control
// connection and the creating thread's connection; attaching opens one per thread; detaching
// closes it; destroying waits on the Linux side as the real VM does.
#include <stdio.h>

#include "bridge.h"

static JNIInvokeInterface_ invokeTable;
static const JNIInvokeInterface_* vmObject = &invokeTable;
JavaVM* BridgeVm = (JavaVM*)&vmObject;
static int created;

static jint AttachWith(void** penv, void* args, uint8_t daemon) {
    if (!penv) return JNI_ERR;
    BridgeEnv* e = BridgeCurrentEnv();
    if (e) {
        *penv = e;
        return JNI_OK;
    }
    *penv = 0;
    BridgeConnection* c = BridgeConnect(KIND_HELLO_THREAD, 0);
    if (!c) return JNI_ERR;
    e = BridgeBindThread(c);
    if (!e) {
        BridgeClose(c);
        return JNI_ENOMEM;
    }
    const JavaVMAttachArgs* a = (const JavaVMAttachArgs*)args;
    WireBuffer* b = BridgeRequest((JNIEnv*)e, OP_ATTACH);
    WirePutU8(b, daemon);
    WirePutText(b, a && a->version >= JNI_VERSION_1_2 ? a->name : 0);
    jint result = (jint)BridgeExchange((JNIEnv*)e);
    if (result != JNI_OK) {
        BridgeUnbindThread();
        return result;
    }
    *penv = e;
    return JNI_OK;
}

static jint JNICALL AttachCurrentThread(JavaVM*, void** penv, void* args) { return AttachWith(penv, args, 0); }

static jint JNICALL AttachCurrentThreadAsDaemon(JavaVM*, void** penv, void* args) { return AttachWith(penv, args, 1); }

static jint JNICALL DetachCurrentThread(JavaVM*) {
    BridgeEnv* e = BridgeCurrentEnv();
    if (!e) return JNI_OK;
    BridgeRequest((JNIEnv*)e, OP_DETACH);
    jint result = (jint)BridgeExchange((JNIEnv*)e);
    BridgeUnbindThread();
    return result;
}

static jint JNICALL GetEnv(JavaVM*, void** penv, jint version) {
    if (!penv) return JNI_ERR;
    BridgeEnv* e = BridgeCurrentEnv();
    *penv = e;
    if (!e) return JNI_EDETACHED;
    if (version != JNI_VERSION_1_1 && version != JNI_VERSION_1_2 && version != JNI_VERSION_1_4 &&
        version != JNI_VERSION_1_6 && version != JNI_VERSION_1_8 && (version < 0x00090000 || version > 0x00FF0000)) {
        *penv = 0;
        return JNI_EVERSION;
    }
    return JNI_OK;
}

// Destroying from a detached thread (as the launcher does) takes a connection of its own.
static jint JNICALL DestroyJavaVM(JavaVM*) {
    BridgeEnv* e = BridgeCurrentEnv();
    int own = 0;
    if (!e) {
        BridgeConnection* c = BridgeConnect(KIND_HELLO_THREAD, 0);
        if (!c) return JNI_ERR;
        e = BridgeBindThread(c);
        if (!e) return JNI_ENOMEM;
        own = 1;
    }
    BridgeRequest((JNIEnv*)e, OP_DESTROY);
    jint result = (jint)BridgeExchange((JNIEnv*)e);
    BridgeConsoleDrain();
    if (own) BridgeUnbindThread();
    return result;
}

extern "C" __declspec(dllexport) jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    const JavaVMInitArgs* a = (const JavaVMInitArgs*)args;
    if (!a) return JNI_ERR;
    return a->version == JNI_VERSION_1_1 ? JNI_EVERSION : JNI_OK;
}

extern "C" __declspec(dllexport) jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** list, jsize capacity, jsize* count) {
    if (count) *count = created ? 1 : 0;
    if (created && list && capacity > 0) list[0] = BridgeVm;
    return JNI_OK;
}

// Creates the real VM on the Linux side with the given options. The hooks of the "vfprintf" and
// "exit" options stay here and are fed from the Linux side; "abort" is dropped. Gives JNI_ERR
// when the server named by QUORVEL_BRIDGE_SERVER cannot be reached.
extern "C" __declspec(dllexport) jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    const JavaVMInitArgs* a = (const JavaVMInitArgs*)args;
    if (!pvm || !penv || !a) return JNI_ERR;
    if (created) return JNI_EEXIST;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return JNI_ERR;
    if (BridgeTls == TLS_OUT_OF_INDEXES) BridgeTls = TlsAlloc();
    BridgeEnvTable();
    if (!BridgeStartControl()) {
        // The value holds the session key: only its address part is shown.
        const char* server = getenv("QUORVEL_BRIDGE_SERVER");
        const char* port = server ? strchr(server, ':') : 0;
        const char* end = port ? strchr(port + 1, ':') : 0;
        int shown = !server ? 0 : end ? (int)(end - server) : (int)strlen(server);
        fprintf(stderr, "jvm bridge: no bridge server at QUORVEL_BRIDGE_SERVER=%.*s%s\n", shown, server ? server : "",
                end ? ":<key>" : " (HOST:PORT:KEY wanted)");
        fflush(stderr);
        return JNI_ERR;
    }
    BridgeConnection* c = BridgeConnect(KIND_HELLO_THREAD, 0);
    if (!c) return JNI_ERR;
    BridgeEnv* e = BridgeBindThread(c);
    if (!e) {
        BridgeClose(c);
        return JNI_ENOMEM;
    }
    if (!BridgeConsoleBegin((JNIEnv*)e)) {
        BridgeUnbindThread();
        return JNI_ERR;
    }
    // The hooks' options travel by name in their places, since the VM takes a hook into use only
    // from its option on; the Linux side puts its own hooks there.
    int n = a->nOptions > 0 && a->options ? a->nOptions : 0;
    uint32_t forwarded = 0;
    for (int i = 0; i < n; i++) {
        const char* s = a->options[i].optionString;
        if (!s || strcmp(s, "abort") == 0) continue;
        if (strcmp(s, "vfprintf") == 0) BridgePrintHook = (VmPrintHook)a->options[i].extraInfo;
        if (strcmp(s, "exit") == 0) BridgeExitHook = (VmExitHook)a->options[i].extraInfo;
        forwarded++;
    }
    WireBuffer* b = BridgeRequest((JNIEnv*)e, OP_CREATE);
    WirePutU32(b, (uint32_t)a->version);
    WirePutU8(b, a->ignoreUnrecognized);
    WirePutU32(b, forwarded);
    for (int i = 0; i < n; i++) {
        const char* s = a->options[i].optionString;
        if (s && strcmp(s, "abort") != 0) WirePutText(b, s);
    }
    jint result = (jint)BridgeExchange((JNIEnv*)e);
    if (result != JNI_OK) {
        BridgeUnbindThread();
        *pvm = 0;
        *penv = 0;
        return result;
    }
    invokeTable.DestroyJavaVM = DestroyJavaVM;
    invokeTable.AttachCurrentThread = AttachCurrentThread;
    invokeTable.DetachCurrentThread = DetachCurrentThread;
    invokeTable.GetEnv = GetEnv;
    invokeTable.AttachCurrentThreadAsDaemon = AttachCurrentThreadAsDaemon;
    created = 1;
    *pvm = BridgeVm;
    *penv = e;
    return JNI_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && BridgeTls == TLS_OUT_OF_INDEXES) BridgeTls = TlsAlloc();
    return TRUE;
}
