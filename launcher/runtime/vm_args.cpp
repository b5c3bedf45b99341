// Cuts the VMARGS text into single VM options, in place. Pure: compiled for the host tests and
// linked by the builder, which counts the options the same way.
#include "runtime/runtime.h"

// Gives the next option of the text at *cursor and moves the cursor past it: options are
// separated by a space followed by "-", and that space is overwritten with a NUL. Null, leaving
// the cursor as it is, when the text is used up or the cursor or its text is null.
char* NextVmArg(char** cursor) {
    char* option = *cursor;
    if (!option || !*option) return nullptr;
    char* end = option;
    while (*end && !(*end == ' ' && end[1] == '-')) ++end;
    *cursor = *end ? end + 1 : end;
    *end = 0;
    return option;
}
