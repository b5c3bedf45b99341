// The serving instance's listener: publishes where forwards are to be posted and starts one
// delivery thread per FORWARD_MESSAGE.
#include "launcher.h"
#include <process.h>

static void PublishIds(void) {
    HANDLE mapping = DuplicateForwardMapping();
    if (!mapping) return;
    unsigned char* view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, FORWARD_BLOCK_SIZE);
    if (view) {
        uint32_t ids[2] = {(uint32_t)GetCurrentProcessId(), (uint32_t)GetCurrentThreadId()};
        for (int i = 0; i < 8; ++i) view[i] = (unsigned char)(ids[i / 4] >> (8 * (i % 4)));
        FlushViewOfFile(view, FORWARD_BLOCK_SIZE);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
}

// Starts the delivery routine on a new thread with a mapping handle of its own, which the thread
// closes. Nothing starts once the clean-up has closed the block.
static void StartDelivery(void) {
    HANDLE mapping = DuplicateForwardMapping();
    if (!mapping) return;
    if (!LauncherState.deliveryRoutine ||
        _beginthread(LauncherState.deliveryRoutine, 0, mapping) == (uintptr_t)-1)
        CloseHandle(mapping);
}

// Thread routine of the serving instance. Creates its message queue before publishing the
// process and thread ids in the block, so that no post made right after publishing is lost;
// when the block cannot be mapped nothing is published. Then runs the thread's message loop
// until GetMessageA ends it (nothing in the launcher does), one delivery per FORWARD_MESSAGE.
void __cdecl ListenerThread(void* unused) {
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    PublishIds();
    for (;;) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == FORWARD_MESSAGE) StartDelivery();
    }
}
