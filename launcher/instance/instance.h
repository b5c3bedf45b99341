// Instance coordination under the SHARE and SINGLE flags: the kernel objects by which the starts
// of one executable meet (format.h), the forwarding of a later start's command line to the serving
// instance, and its delivery as a further main call. The forwarded text's joining, bounded writing,
// reading and cutting are pure (but for the heap) and compile for the host tests too.
#pragma once

#include "format.h"
#include "text.h"

char* JoinArguments(int argumentCount, char** arguments);
int WriteForwardText(char* area, const char* text);  // 0 (nothing written) when too long
char* CopyForwardedText(const char* area);           // bounded read of the block's text area
char** SplitForwardedText(char* text, int* pieceCount);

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
// mutex still owned, or null when no mutex could be had.
int ForwardOrServe(int argumentCount, char** arguments, HANDLE* heldMutex);
void CloseForwardBlock(void);
// A handle of its own to the forwarding block's mapping, made under the same lock as
// CloseForwardBlock's close; null when none is held. The caller closes it.
HANDLE DuplicateForwardMapping(void);
void __cdecl ListenerThread(void* unused);
void __cdecl DeliveryThread(void* mapping);
#endif
