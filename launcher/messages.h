// The launcher's messages (the table is messages.def): their codes, the pure rules around them
// (which language a process speaks, how a message takes its one argument), and, in the launcher
// only, the warning box that shows them.
#pragma once

#include "text.h"

// Every row of messages.def by its name. A failure's code is its message's number and the exit
// code of the process at once; the EXPLAIN_ rows are shown under a failure's message and are no
// exit codes.
enum MessageCode {
#define MESSAGE(code, name, english, japanese) name = code,
#include "messages.def"
#undef MESSAGE
};

// The number of rows of messages.def.
enum {
    MESSAGE_COUNT = 0
#define MESSAGE(code, name, english, japanese) +1
#include "messages.def"
#undef MESSAGE
};

enum MessageLanguage { LANGUAGE_ENGLISH = 0, LANGUAGE_JAPANESE = 1 };

int ChooseLanguageFrom(unsigned codePage, char* localeName);  // LANGUAGE_ENGLISH or _JAPANESE
const char* MessageTextIn(int language, int code);            // null outside the table
// The argument in place of the format's "%s", the format's words kept whole; 0 when cut.
int FormatMessageText(char* target, size_t capacity, const char* format, const char* argument, LeadByteTest isLeadByte);

#ifdef _WIN32
const char* MessageText(int code);  // in the process's language; never null
void ShowWarning(const char* text);
// 1 for a lead byte of a double-byte character in the ANSI code page, so that cuts keep whole ones.
int IsAnsiLeadByte(unsigned char byte);
#endif
