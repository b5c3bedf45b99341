// Cuts the VMARGS text into single VM options, in place. Pure: compiled for the host tests too.
#include "runtime/runtime.h"

// The two positions kept between calls: the unread rest of the text and the scan position.
// Both null until the first call, and both null again once a call has given none after the
// last option: the call after that takes its text anew.
static char* vmArgsRest;
static char* vmArgsScan;

// Gives the next option of the text (only the first call's text counts): options are separated
// by a space followed by "-"; the space is overwritten with a NUL. Returns null when the text is
// used up or was null or empty.
char* NextVmArg(char* text) {
    if (!vmArgsRest && !vmArgsScan) vmArgsRest = text;
    vmArgsScan = vmArgsRest;
    if (!vmArgsRest) return nullptr;
    for (;; ++vmArgsScan) {
        if (*vmArgsScan == 0) {
            if (vmArgsScan == vmArgsRest) return nullptr;
            char* option = vmArgsRest;
            vmArgsRest = nullptr;
            return option;
        }
        if (*vmArgsScan == ' ' && vmArgsScan[1] == '-') {
            *vmArgsScan = 0;
            char* option = vmArgsRest;
            vmArgsRest = vmArgsScan + 1;
            return option;
        }
    }
}

// Forgets both positions, so that the next call starts on a new text.
void ResetVmArgs(void) {
    vmArgsRest = nullptr;
    vmArgsScan = nullptr;
}
