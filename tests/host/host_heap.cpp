// The launcher's heap for host tests: malloc, zero-filled.
#include <stdlib.h>
#include "text.h"

void* MemAlloc(size_t size) { return calloc(1, size ? size : 1); }
void MemFree(void* block) { free(block); }
