// The serving instance's listener: publishes where forwards are to be posted and starts one
// delivery thread per QV_FORWARD_MESSAGE.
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

// Starts a delivery on a new thread with a mapping handle of its own, which the thread
// closes. Nothing starts once the clean-up has closed the block.
static void StartDelivery(void) {
    HANDLE mapping = DuplicateForwardMapping();
    if (!mapping) return;
    if (_beginthread(DeliveryThread, 0, mapping) == (uintptr_t)-1) CloseHandle(mapping);
}

// Thread routine of the serving instance. Creates its message queue before publishing the
// process and thread ids in the block, so that no post made right after publishing is lost;
// when the block cannot be mapped nothing is published. Then runs the thread's message loop
// until GetMessageA ends it (nothing in the launcher does), one delivery per QV_FORWARD_MESSAGE.
void __cdecl ListenerThread(void* unused) {
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    PublishIds();
    for (;;) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == QV_FORWARD_MESSAGE) StartDelivery();
    }
}
