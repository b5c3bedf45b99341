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
// Shows the text in the warning box; in a console program it also goes to standard error.
void ShowWarning(const char* text);
// Names the failure whose message the next ShowWarning shows, so that standard error gets it as
// a numbered message.
void NoteFailure(int code);
// Console programs (console_report.cpp): 1 when the executable's subsystem is the console's.
int IsConsoleProgram(void);
// Writes "CAPTION: error CODE: TEXT" (without the number when code is 0) and a line end to
// standard error, converted for a console, as bytes of the ANSI code page for a file or pipe.
void WriteConsoleReport(const char* caption, int code, const char* text);
// 1 for a lead byte of a double-byte character in the ANSI code page, so that cuts keep whole ones.
int IsAnsiLeadByte(unsigned char byte);
#endif
