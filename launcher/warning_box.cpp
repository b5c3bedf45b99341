// The warning box that shows every message of the launcher, and the one-time choice of the
// language of its messages.
#include <locale.h>
#include "launch.h"
#include "messages.h"

static int MessageLanguage = -1;  // not chosen yet, then LANGUAGE_ENGLISH or LANGUAGE_JAPANESE

// Chooses the language once, from the console input code page and the user's default locale as
// the C runtime reports it. setlocale also switches the runtime library to that locale.
static void ChooseLanguage(void) {
    unsigned codePage = GetConsoleCP();
    char* localeName = setlocale(LC_ALL, "");
    MessageLanguage = ChooseLanguageFrom(codePage, localeName);
}

// The text of the code (a row of messages.def) in the process's language, chosen on the first call. Never null:
// a code outside the table gives an empty text.
const char* MessageText(int code) {
    if (MessageLanguage < 0) ChooseLanguage();
    const char* text = MessageTextIn(MessageLanguage, code);
    return text ? text : "";
}

static volatile LONG NotedFailure;  // the failure whose message is shown next, 0 for none

void NoteFailure(int code) { InterlockedExchange(&NotedFailure, code); }

// Shows the text in a modal warning box with no owner, titled with the executable's file name,
// and returns when the user has closed it; a console program writes it to standard error first,
// numbered when a failure was noted. A null text shows as empty. Any thread may call it.
void ShowWarning(const char* text) {
    ChooseScalingForBox();
    char path[PATH_CAPACITY];
    ReadExecutablePath(path, nullptr);
    char* lastBackslash = FindLastChar(path, '\\');
    const char* caption = lastBackslash ? lastBackslash + 1 : path;
    int code = (int)InterlockedExchange(&NotedFailure, 0);
    if (IsConsoleProgram()) WriteConsoleReport(caption, code, text ? text : "");
    MessageBoxA(nullptr, text ? text : "", caption, MB_ICONWARNING | MB_SETFOREGROUND | MB_OK);
}
