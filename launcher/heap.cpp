// Native memory of the launcher: the process heap, zero-filled.
#include "text.h"
#include "launch.h"

// A zero-filled block of the given size from the process heap; null when the heap refuses.
void* MemAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1); }

// Returns a block to the process heap; null is ignored.
void MemFree(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
