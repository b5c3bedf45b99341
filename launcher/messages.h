// The launcher's messages (the table is messages.def): their codes, the pure rules around them
// (which language a process speaks, how a message takes its one argument, how much of a text a
// box shows), and, in the launcher only, the warning box that shows them.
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

// What a box shows at most, so that it fits a screen of 768 pixels with its title bar and
// buttons: lines as the box would wrap them (at the last blank before BOX_LINE_WIDTH columns, a
// character of East Asian width taking two; a word wider than a line is broken with a line end,
// since the box would widen past the screen for it) and characters. The rest is cut, and an
// ellipsis ends what is shown. BOX_TEXT_CAPACITY units hold the most that is shown.
enum { BOX_MAX_LINES = 20, BOX_LINE_WIDTH = 70, BOX_MAX_CHARACTERS = 1000 };
enum { BOX_TEXT_CAPACITY = 2 * BOX_MAX_CHARACTERS + 4 * BOX_MAX_LINES + 2 };
enum { ELLIPSIS = 0x2026 };

int ChooseLanguageFrom(unsigned codePage, char* localeName);  // LANGUAGE_ENGLISH or _JAPANESE
const WideChar* MessageTextIn(int language, int code);        // null outside the table
// The argument in place of the format's "%s", the format's words kept whole; 0 when cut.
int FormatMessageText(WideChar* target, size_t capacity, const WideChar* format, const WideChar* argument);
// Writes what a box shows of the text into target (see BOX_MAX_LINES); 1 when it was cut.
int BoundBoxText(WideChar* target, size_t capacity, const WideChar* text);

#ifdef _WIN32
const WideChar* MessageText(int code);  // in the process's language; never null
// Shows the text: in a console program on standard error only, else in the warning box (bounded,
// the splash closed first). For the failures that a page where Java can be got helps with, it
// offers that page when the executable names one.
void ShowWarning(const WideChar* text);
// Names the failure whose message the next ShowWarning shows, so that standard error gets it as
// a numbered message.
void NoteFailure(int code);
// Console programs (console_report.cpp): 1 when the executable's subsystem is the console's.
int IsConsoleProgram(void);
// Writes "CAPTION: error CODE: TEXT" (without the number when code is 0) and a line end to
// standard error: through the console's wide call when it is a console, as UTF-8 for a file or pipe.
void WriteConsoleReport(const WideChar* caption, int code, const WideChar* text);
#endif
