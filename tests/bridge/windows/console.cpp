// Console programs through the bridge (see linux/console.cpp): asked for by
// QUORVEL_BRIDGE_CONSOLE=1, the VM's standard output and error arrive as KIND_OUTPUT frames and are
// written to this process's standard handles, and the console's control events are sent to the
// server, whose VM then shuts down as a Windows VM does on Ctrl+C (shutdown hooks, exit 130)
// and ends this process through the exit hook.
#include <stdlib.h>
#include <string.h>

#include "bridge.h"

static int consoleMode;
static HANDLE drained;

// The KIND_OUTPUT frames the control thread has written, for threads that wait until what the VM
// wrote during their call is out (KIND_OUTPUT_SENT); and whether the control thread has ended.
static SRWLOCK outputLock = SRWLOCK_INIT;
static CONDITION_VARIABLE outputWritten = CONDITION_VARIABLE_INIT;
static uint32_t outputFrames;
static int controlEnded;

// Passes the event to the VM and tells the system it is handled: the VM decides how the process ends.
static BOOL WINAPI ConsoleEvent(DWORD event) {
    WireBuffer b = {};
    WireStart(&b, KIND_CONSOLE_EVENT);
    WirePutU32(&b, (uint32_t)event);
    int sent = BridgeSendControl(&b);
    free(b.data);
    return sent ? TRUE : FALSE;
}

int BridgeConsoleBegin(JNIEnv* env) {
    const char* wanted = getenv("QUORVEL_BRIDGE_CONSOLE");
    if (!wanted || strcmp(wanted, "1") != 0) return 1;
    drained = CreateEventW(0, TRUE, FALSE, 0);
    BridgeRequest(env, OP_CONSOLE);
    if ((jint)BridgeExchange(env) != JNI_OK || !drained) return 0;
    consoleMode = 1;
    SetConsoleCtrlHandler(ConsoleEvent, TRUE);
    return 1;
}

void BridgeConsoleOutput(WireBuffer* in) {
    uint8_t stream = WireGetU8(in);
    uint32_t count = 0;
    const unsigned char* bytes = WireGetBlob(in, &count);
    if (stream == 0) {
        if (drained) SetEvent(drained);
    } else {
        HANDLE out = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        while (bytes && count && out && out != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (!WriteFile(out, bytes, count, &written, 0) || written == 0) break;
            bytes += written;
            count -= written;
        }
    }
    AcquireSRWLockExclusive(&outputLock);
    outputFrames++;
    ReleaseSRWLockExclusive(&outputLock);
    WakeAllConditionVariable(&outputWritten);
}

void BridgeConsoleAwait(uint32_t sent) {
    AcquireSRWLockExclusive(&outputLock);
    while ((int32_t)(sent - outputFrames) > 0 && !controlEnded)
        SleepConditionVariableSRW(&outputWritten, &outputLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&outputLock);
}

void BridgeConsoleControlEnded(void) {
    AcquireSRWLockExclusive(&outputLock);
    controlEnded = 1;
    ReleaseSRWLockExclusive(&outputLock);
    WakeAllConditionVariable(&outputWritten);
}

void BridgeConsoleDrain(void) {
    if (consoleMode) WaitForSingleObject(drained, 10000);
}
