// The serving instance's listener: publishes where forwards are to be posted, takes each offered
// forward once (format.h) and starts one delivery thread per forward taken.
#include "launch.h"
#include "instance/instance.h"
#include <process.h>

// Writes this process's id and the listener thread's id at the head of the forwarding block.
static void PublishIds(void) {
    HANDLE mapping = DuplicateForwardMapping();
    if (!mapping) return;
    unsigned char* view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, QV_FORWARD_BLOCK_SIZE);
    if (view) {
        WriteLittleEndian32(view + QV_FORWARD_PROCESS_ID_OFFSET, (uint32_t)GetCurrentProcessId());
        WriteLittleEndian32(view + QV_FORWARD_THREAD_ID_OFFSET, (uint32_t)GetCurrentThreadId());
        FlushViewOfFile(view, QV_FORWARD_BLOCK_SIZE);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
}

// Wakes the waiting start, which then reads the taken state (it ends with 0).
static void Acknowledge(void) {
    char* name = ComposeObjectName(QV_OBJECT_FORWARD_READ);
    HANDLE event = name ? OpenEventA(EVENT_MODIFY_STATE, FALSE, name) : nullptr;
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
    MemFree(name);
}

// The identities this instance has taken, for the life of the process: an open-addressing set
// on the heap, read and written by the listener thread only. Identities never repeat within an
// instance's life, so an offer of one already in the set is a replay by another process.
static uint32_t* takenIdentities;
static size_t takenCapacity, takenCount;  // capacity is 0 or a power of two

static size_t TakenSlot(const uint32_t* table, size_t capacity, uint32_t identity) {
    size_t slot = (identity * 2654435761u) & (capacity - 1);
    while (table[slot] && table[slot] != identity) slot = (slot + 1) & (capacity - 1);
    return slot;
}

static int WasTaken(uint32_t identity) {
    return takenCapacity && takenIdentities[TakenSlot(takenIdentities, takenCapacity, identity)] == identity;
}

// Makes room for one more identity (the set kept at most half full). 0 when the heap refuses.
static int RoomForOneMore(void) {
    if ((takenCount + 1) * 2 <= takenCapacity) return 1;
    size_t capacity = takenCapacity ? takenCapacity * 2 : 64;
    uint32_t* table = (uint32_t*)MemAlloc(capacity * sizeof(uint32_t));
    if (!table) return 0;
    for (size_t i = 0; i < capacity; ++i) table[i] = 0;
    for (size_t i = 0; i < takenCapacity; ++i)
        if (takenIdentities[i]) table[TakenSlot(table, capacity, takenIdentities[i])] = takenIdentities[i];
    MemFree(takenIdentities);
    takenIdentities = table;
    takenCapacity = capacity;
    return 1;
}

static void NoteTaken(uint32_t identity) {
    takenIdentities[TakenSlot(takenIdentities, takenCapacity, identity)] = identity;
    ++takenCount;
}

// Takes the forward the message names, if the block still offers it: copies the whole block
// first (the forwarding start, or any other process, may change the shared one at any time),
// reads the arguments out of the copy, then changes the state from the identity to its taken
// form. Only that exchange decides: a forward already taken (a repeated post) is acknowledged
// again and not delivered again; a withdrawn, stale or foreign one is left alone. A taken
// forward whose arguments do not make sense is acknowledged and dropped, so that it is not
// offered for ever. An identity this instance took before is never delivered again, whatever
// the block says: an offer of it again (another process reset the state word) is marked taken
// and acknowledged as a repeated post is. Returns the arguments to deliver, or null.
static ForwardedCall* TakeForward(uint32_t identity) {
    if (identity == 0 || (identity & QV_FORWARD_TAKEN)) return nullptr;
    HANDLE mapping = DuplicateForwardMapping();
    if (!mapping) return nullptr;
    unsigned char* view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, QV_FORWARD_BLOCK_SIZE);
    CloseHandle(mapping);
    if (!view) return nullptr;
    volatile LONG* state = (volatile LONG*)(view + QV_FORWARD_STATE_OFFSET);
    ForwardedCall* call = nullptr;
    uint32_t now = (uint32_t)*state;
    if (now == (identity | QV_FORWARD_TAKEN)) {
        Acknowledge();
    } else if (now == identity && WasTaken(identity)) {
        if ((uint32_t)InterlockedCompareExchange(state, (LONG)(identity | QV_FORWARD_TAKEN), (LONG)identity) ==
            identity)
            Acknowledge();
    } else if (now == identity) {
        // Without the memory to read and hand it over, the forward stays offered: the start then
        // runs it itself after its wait.
        unsigned char* copy = (unsigned char*)MemAlloc(QV_FORWARD_BLOCK_SIZE);
        call = (ForwardedCall*)MemAlloc(sizeof(ForwardedCall));
        if (copy && call && RoomForOneMore()) {
            CopyMemory(copy, view, QV_FORWARD_BLOCK_SIZE);
            call->arguments = ReadForwardArguments(copy, &call->count);
            LONG before = InterlockedCompareExchange(state, (LONG)(identity | QV_FORWARD_TAKEN), (LONG)identity);
            if ((uint32_t)before == identity) {
                NoteTaken(identity);
                Acknowledge();
            }
            if ((uint32_t)before != identity || !call->arguments) {
                MemFree(call->arguments);
                MemFree(call);
                call = nullptr;
            }
        } else {
            MemFree(call);
            call = nullptr;
        }
        MemFree(copy);
    }
    UnmapViewOfFile(view);
    return call;
}

// Starts a delivery of the call on a new thread, which frees it.
static void StartDelivery(ForwardedCall* call) {
    if (_beginthread(DeliveryThread, 0, call) != (uintptr_t)-1) return;
    MemFree(call->arguments);
    MemFree(call);
}

// Thread routine of the serving instance. Creates its message queue before publishing the
// process and thread ids in the block, so that no post made right after publishing is lost;
// when the block cannot be mapped nothing is published. Then runs the thread's message loop
// until GetMessageA ends it (nothing in the launcher does), taking the forward each
// QV_FORWARD_MESSAGE names; the forwards are taken here, one after the other, so that no two
// deliveries ever read the block.
void __cdecl ListenerThread(void* unused) {
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    PublishIds();
    for (;;) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message != QV_FORWARD_MESSAGE) continue;
        ForwardedCall* call = TakeForward((uint32_t)message.wParam);
        if (call) StartDelivery(call);
    }
}
