// The SHARE gate: a start either hands its command line to the running instance through the
// SHARED_MEMORY block, or becomes the serving instance with its listener thread.
#include "launch.h"
#include "instance/instance.h"
#include <process.h>

// Guards the mapping handle in LauncherState between the clean-up that closes it and the
// listener that makes each delivery thread a handle of its own, so that no copy is ever made of
// a closed handle or of a value the system has given to another object meanwhile.
static SRWLOCK forwardMappingLock = SRWLOCK_INIT;
static HANDLE forwardMapping;  // the forwarding block's mapping of the serving instance, or null

enum ExchangeResult { EXCHANGE_ACKNOWLEDGED, EXCHANGE_UNACKNOWLEDGED, EXCHANGE_IMPOSSIBLE };

// One exchange attempt over the mapping that another process serves: write the text, wake the
// listener and wait up to QV_FORWARD_ACK_TIMEOUT_MS for its acknowledgement. EXCHANGE_IMPOSSIBLE
// when no view can be mapped or the text does not fit the block. When the acknowledgement event
// cannot be had, nothing is posted (a delivery could never be acknowledged and would repeat on
// every attempt) and the attempt is paced by a wait of the full time-out.
static int ExchangeOnce(HANDLE mapping, const char* text) {
    unsigned char* view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, QV_FORWARD_BLOCK_SIZE);
    if (!view) return EXCHANGE_IMPOSSIBLE;
    char* eventName = ComposeObjectName(QV_OBJECT_FORWARD_READ);
    HANDLE event = eventName ? CreateEventA(nullptr, FALSE, FALSE, eventName) : nullptr;
    MemFree(eventName);
    if (!event) {
        UnmapViewOfFile(view);
        Sleep(QV_FORWARD_ACK_TIMEOUT_MS);
        return EXCHANGE_UNACKNOWLEDGED;
    }
    uint32_t processId = ReadLittleEndian32(view + QV_FORWARD_PROCESS_ID_OFFSET);
    uint32_t threadId = ReadLittleEndian32(view + QV_FORWARD_THREAD_ID_OFFSET);
    if (!WriteForwardText((char*)view + QV_FORWARD_TEXT_OFFSET, text)) {
        UnmapViewOfFile(view);
        CloseHandle(event);
        return EXCHANGE_IMPOSSIBLE;
    }
    FlushViewOfFile(view, QV_FORWARD_BLOCK_SIZE);
    AllowSetForegroundWindow(processId);
    PostThreadMessageA(threadId, QV_FORWARD_MESSAGE, 0, 0);
    UnmapViewOfFile(view);
    DWORD wait = WaitForSingleObject(event, QV_FORWARD_ACK_TIMEOUT_MS);
    CloseHandle(event);
    return wait == WAIT_OBJECT_0 ? EXCHANGE_ACKNOWLEDGED : EXCHANGE_UNACKNOWLEDGED;
}

// Gives up the SYNCHRONIZE mutex and its handle.
static void ReleaseAndClose(HANDLE mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// Takes the SYNCHRONIZE mutex and opens or creates the SHARED_MEMORY mapping. A new mapping
// makes this process the serving instance: the listener is started and
// FORWARD_SERVE returns with *heldMutex still owned. An existing one makes it a forwarding
// start, which repeats its attempt every QV_FORWARD_ACK_TIMEOUT_MS until it is acknowledged
// (FORWARD_DONE) or the mapping has gone (then it serves). When the command line cannot be
// handed over at all (no mutex, no view, a joined text longer than the block's text area, no
// memory) the start runs the application as an instance of its own: FORWARD_SERVE with a null
// *heldMutex and no forwarding block.
int ForwardOrServe(int argumentCount, char** arguments, HANDLE* heldMutex) {
    *heldMutex = nullptr;
    char* mappingName = ComposeObjectName(QV_OBJECT_FORWARD_BLOCK);
    char* mutexName = ComposeObjectName(QV_OBJECT_SYNCHRONIZE);
    HANDLE mutex = mutexName ? CreateMutexA(nullptr, FALSE, mutexName) : nullptr;
    MemFree(mutexName);
    if (!mappingName || !mutex) {
        MemFree(mappingName);
        if (mutex) CloseHandle(mutex);
        return FORWARD_SERVE;
    }
    WaitForSingleObject(mutex, INFINITE);  // an abandoned mutex counts as taken
    char* text = nullptr;
    int result = FORWARD_SERVE;
    for (;;) {
        SetLastError(0);
        HANDLE mapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, QV_FORWARD_BLOCK_SIZE, mappingName);
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            forwardMapping = mapping;
            if (mapping && _beginthread(ListenerThread, 0, nullptr) == (uintptr_t)-1) CloseForwardBlock();
            *heldMutex = mutex;
            break;
        }
        if (!text) text = JoinArguments(argumentCount, arguments);
        int exchange = text ? ExchangeOnce(mapping, text) : EXCHANGE_IMPOSSIBLE;
        CloseHandle(mapping);
        if (exchange == EXCHANGE_UNACKNOWLEDGED) continue;
        result = exchange == EXCHANGE_ACKNOWLEDGED ? FORWARD_DONE : FORWARD_SERVE;
        ReleaseAndClose(mutex);
        break;
    }
    MemFree(text);
    MemFree(mappingName);
    return result;
}

// Closes the forwarding block's mapping that this process holds, if any, and clears it when the
// close succeeds. Once no process holds the mapping, its name is free for a new serving instance.
void CloseForwardBlock(void) {
    AcquireSRWLockExclusive(&forwardMappingLock);
    if (forwardMapping && CloseHandle(forwardMapping)) forwardMapping = nullptr;
    ReleaseSRWLockExclusive(&forwardMappingLock);
}

// A handle of its own to the forwarding block's mapping, for a thread that must not depend on
// the clean-up's timing; null when none is held or the copy fails. The caller closes it.
HANDLE DuplicateForwardMapping(void) {
    HANDLE copy = nullptr;
    AcquireSRWLockExclusive(&forwardMappingLock);
    if (forwardMapping && !DuplicateHandle(GetCurrentProcess(), forwardMapping, GetCurrentProcess(), &copy, 0, FALSE,
                                           DUPLICATE_SAME_ACCESS))
        copy = nullptr;
    ReleaseSRWLockExclusive(&forwardMappingLock);
    return copy;
}
