// The SHARE gate: a start either hands its command line to the running instance through the
// SHARED_MEMORY block (format.h), or becomes the serving instance with its listener thread, or,
// when the hand-over cannot be made within its bounded waits, runs as an instance of its own.
#include "launch.h"
#include "instance/instance.h"
#include <process.h>

// Guards the mapping handle between the clean-up that closes it and the listener that makes a
// handle of its own for each forward, so that no copy is ever made of a closed handle or of a
// value the system has given to another object meanwhile.
static SRWLOCK forwardMappingLock = SRWLOCK_INIT;
static HANDLE forwardMapping;  // the forwarding block's mapping of the serving instance, or null

enum ExchangeResult { EXCHANGE_TAKEN, EXCHANGE_REFUSED };

// An identity for one forward: never 0, never with QV_FORWARD_TAKEN, and different from the
// previous forward's (another process, or a later time).
static uint32_t ForwardIdentity(void) {
    uint32_t identity = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount() ^ (uint32_t)(uintptr_t)&identity;
    identity &= ~QV_FORWARD_TAKEN;
    return identity ? identity : 1;
}

static volatile LONG* StateOf(unsigned char* view) { return (volatile LONG*)(view + QV_FORWARD_STATE_OFFSET); }

// One forward over the mapping that another process serves, made while the SYNCHRONIZE mutex is
// held: the arguments are written with the state at 0, the identity is offered and posted, and
// the state is watched for the taken identity for at most QV_FORWARD_ACK_TIMEOUT_MS (woken early
// by the acknowledgement event when it can be had; a post is repeated every
// QV_FORWARD_REPOST_MS, which the listener takes at most once). Then the offer is withdrawn by an
// exchange that tells whether it was taken meanwhile. EXCHANGE_TAKEN when the serving instance
// took it; EXCHANGE_REFUSED when no view can be mapped, the arguments do not fit, no listener
// can be posted to, or nothing took it in time: nothing of it is ever delivered then.
static int ExchangeOnce(HANDLE mapping, int argumentCount, wchar_t** arguments) {
    unsigned char* view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, QV_FORWARD_BLOCK_SIZE);
    if (!view) return EXCHANGE_REFUSED;
    volatile LONG* state = StateOf(view);
    InterlockedExchange(state, 0);
    if (!WriteForwardArguments(view, argumentCount, (const uint16_t* const*)arguments)) {
        UnmapViewOfFile(view);
        return EXCHANGE_REFUSED;
    }
    char* eventName = ComposeObjectName(QV_OBJECT_FORWARD_READ);
    HANDLE event = eventName ? CreateEventA(nullptr, FALSE, FALSE, eventName) : nullptr;
    MemFree(eventName);
    uint32_t identity = ForwardIdentity();
    uint32_t processId = ReadLittleEndian32(view + QV_FORWARD_PROCESS_ID_OFFSET);
    uint32_t threadId = ReadLittleEndian32(view + QV_FORWARD_THREAD_ID_OFFSET);
    InterlockedExchange(state, (LONG)identity);
    AllowSetForegroundWindow(processId);
    BOOL posted = PostThreadMessageA(threadId, QV_FORWARD_MESSAGE, (WPARAM)identity, 0);
    DWORD began = GetTickCount(), lastPost = began;
    while (posted && (uint32_t)*state != (identity | QV_FORWARD_TAKEN)) {
        DWORD waited = GetTickCount() - began;
        if (waited >= QV_FORWARD_ACK_TIMEOUT_MS) break;
        DWORD slice = QV_FORWARD_ACK_TIMEOUT_MS - waited < QV_FORWARD_POLL_MS ? QV_FORWARD_ACK_TIMEOUT_MS - waited
                                                                              : QV_FORWARD_POLL_MS;
        if (event)
            WaitForSingleObject(event, slice);
        else
            Sleep(slice);
        if (GetTickCount() - lastPost >= QV_FORWARD_REPOST_MS) {
            PostThreadMessageA(threadId, QV_FORWARD_MESSAGE, (WPARAM)identity, 0);
            lastPost = GetTickCount();
        }
    }
    LONG last = InterlockedCompareExchange(state, 0, (LONG)identity);
    if (event) CloseHandle(event);
    UnmapViewOfFile(view);
    return (uint32_t)last == (identity | QV_FORWARD_TAKEN) ? EXCHANGE_TAKEN : EXCHANGE_REFUSED;
}

// Gives up the SYNCHRONIZE mutex and its handle.
static void ReleaseAndClose(HANDLE mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// Takes the SYNCHRONIZE mutex (waiting at most QV_FORWARD_MUTEX_WAIT_MS) and opens or creates
// the SHARED_MEMORY mapping. A new mapping makes this process the serving instance: the listener
// is started and FORWARD_SERVE returns with *heldMutex still owned. An existing one makes it a
// forwarding start: one exchange, FORWARD_DONE when it was taken. Whenever the command line
// cannot be handed over (no mutex in time, no view, arguments longer than the block's text area,
// no listener, no take within the exchange's wait, no memory) the start runs the application as
// an instance of its own: FORWARD_SERVE with a null *heldMutex and no forwarding block.
int ForwardOrServe(int argumentCount, wchar_t** arguments, HANDLE* heldMutex) {
    *heldMutex = nullptr;
    char* mappingName = ComposeObjectName(QV_OBJECT_FORWARD_BLOCK);
    char* mutexName = ComposeObjectName(QV_OBJECT_SYNCHRONIZE);
    HANDLE mutex = mutexName ? CreateMutexA(nullptr, FALSE, mutexName) : nullptr;
    MemFree(mutexName);
    DWORD got = mutex ? WaitForSingleObject(mutex, QV_FORWARD_MUTEX_WAIT_MS) : WAIT_FAILED;
    if (!mappingName || (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED)) {  // an abandoned mutex counts as taken
        MemFree(mappingName);
        if (mutex) CloseHandle(mutex);
        return FORWARD_SERVE;
    }
    SetLastError(0);
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, QV_FORWARD_BLOCK_SIZE, mappingName);
    DWORD error = GetLastError();
    MemFree(mappingName);
    if (error != ERROR_ALREADY_EXISTS) {
        forwardMapping = mapping;
        if (mapping && _beginthread(ListenerThread, 0, nullptr) == (uintptr_t)-1) CloseForwardBlock();
        *heldMutex = mutex;
        return FORWARD_SERVE;
    }
    int exchange = mapping ? ExchangeOnce(mapping, argumentCount, arguments) : EXCHANGE_REFUSED;
    if (mapping) CloseHandle(mapping);
    ReleaseAndClose(mutex);
    return exchange == EXCHANGE_TAKEN ? FORWARD_DONE : FORWARD_SERVE;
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
