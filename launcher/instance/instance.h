// Instance coordination under the SHARE and SINGLE flags: the kernel objects by which the starts
// of one executable meet (format.h), the forwarding of a later start's command line to the serving
// instance, and its delivery as a further main call. The forwarded arguments' writing and checked
// reading are pure (but for the heap) and compile for the host tests too.
#pragma once

#include "format.h"
#include "text.h"

size_t WideLength(const uint16_t* text);
// The arguments into the block's count, length and text fields; 0 (nothing written) when too long.
int WriteForwardArguments(unsigned char* block, int count, const uint16_t* const* arguments);
// The arguments out of a private copy of a block; null when its fields are inconsistent.
uint16_t** ReadForwardArguments(const unsigned char* block, int* count);

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

enum ForwardOutcome { FORWARD_DONE = 0, FORWARD_SERVE = 1 };

char* ComposeObjectName(const char* namePart);
int SingleInstanceRefused(void);  // the SINGLE test: 1 refuses
// FORWARD_DONE when the command line went to the running instance (the process ends with 0);
// FORWARD_SERVE when this process runs the application, *heldMutex then holds the SYNCHRONIZE
// mutex still owned, or null when this process runs as an instance of its own.
int ForwardOrServe(int argumentCount, wchar_t** arguments, HANDLE* heldMutex);
void CloseForwardBlock(void);
// A handle of its own to the forwarding block's mapping, made under the same lock as
// CloseForwardBlock's close; null when none is held. The caller closes it.
HANDLE DuplicateForwardMapping(void);
void __cdecl ListenerThread(void* unused);
// What a delivery thread calls main with: a table from ReadForwardArguments, which it frees.
struct ForwardedCall {
    int count;
    uint16_t** arguments;
};
void __cdecl DeliveryThread(void* call);
#endif
