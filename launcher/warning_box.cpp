// The warning box that shows every message of the launcher, the one-time choice of the language
// of its messages, and the page where Java can be got that a box offers for the failures it
// helps with.
#include <locale.h>
#include "launch.h"
#include "messages.h"
#include <shellapi.h>

static int MessageLanguage = -1;  // not chosen yet, then LANGUAGE_ENGLISH or LANGUAGE_JAPANESE

// Chooses the language once, from the console input code page and the user's default locale as
// the C runtime reports it. setlocale also switches the runtime library to that locale.
static void ChooseLanguage(void) {
    unsigned codePage = GetConsoleCP();
    char* localeName = setlocale(LC_ALL, "");
    MessageLanguage = ChooseLanguageFrom(codePage, localeName);
}

// The text of the code (a row of messages.def) in the process's language, chosen on the first
// call. Never null: a code outside the table gives an empty text.
const WideChar* MessageText(int code) {
    if (MessageLanguage < 0) ChooseLanguage();
    const WideChar* text = MessageTextIn(MessageLanguage, code);
    return text ? text : u"";
}

static volatile LONG NotedFailure;  // the failure whose message is shown next, 0 for none

void NoteFailure(int code) { InterlockedExchange(&NotedFailure, code); }

// The failures that no runtime, or too old a one, causes: the page where Java can be got helps.
static const int JavaPageFailures[] = {ERROR_VM_LIBRARY, ERROR_RUNTIME_TOO_OLD};

// The schemes of the pages the launcher opens: a web page, never a program or a file.
static const char* const JavaPageSchemes[] = {"https://", "http://"};

// The length of the scheme the text starts with (ASCII letters compared without case), 0 for none.
static size_t SchemeLength(const char* text) {
    for (size_t s = 0; s < sizeof JavaPageSchemes / sizeof JavaPageSchemes[0]; ++s) {
        const char* scheme = JavaPageSchemes[s];
        size_t i = 0;
        while (scheme[i] && LowerCaseAscii(text[i]) == scheme[i]) ++i;
        if (!scheme[i]) return i;
    }
    return 0;
}

// The page the builder stored (JAVA_URL) as a new UTF-16 text on the heap, for a failure that it
// helps with; null for every other failure, without the resource, or for a text that is not an
// http or https address with a host, of printable ASCII without blanks, at most
// QV_JAVA_URL_MAX_LENGTH characters (the launcher opens nothing else, whoever changed the
// resource).
static WideChar* JavaPageFor(int code) {
    int helps = 0;
    for (size_t i = 0; i < sizeof JavaPageFailures / sizeof JavaPageFailures[0]; ++i)
        if (JavaPageFailures[i] == code) helps = 1;
    const char* page = helps ? GetResourceText(QV_RES_JAVA_URL) : nullptr;
    size_t scheme = page ? SchemeLength(page) : 0;
    if (!scheme || !page[scheme] || page[scheme] == '/') return nullptr;
    size_t length = TextLength(page);
    if (length > QV_JAVA_URL_MAX_LENGTH) return nullptr;
    for (size_t i = 0; i < length; ++i)
        if ((unsigned char)page[i] <= 0x20 || (unsigned char)page[i] >= 0x7F) return nullptr;
    return NewWideFromBytes(page, 0);
}

// The message of the code with the argument, as a new text on the heap; null when the heap
// refuses.
static WideChar* NewFormattedMessage(int code, const WideChar* argument) {
    size_t capacity = WideLength(MessageText(code)) + WideLength(argument) + 1;
    WideChar* text = (WideChar*)MemAlloc(capacity * sizeof(WideChar));
    if (text) FormatMessageText(text, capacity, MessageText(code), argument);
    return text;
}

typedef long(__stdcall* ComInitializeProc)(void* reserved, unsigned long model);
enum { COM_APARTMENT_THREADED = 0x2, COM_DISABLE_OLE1DDE = 0x4 };

// Opens the page in the user's browser through the shell's "open". The shell may hand it to an
// extension that needs COM on the calling thread, so COM is set up first (loaded only here: a
// launch that opens no page never loads it); a thread whose COM is already set up keeps it.
// Failures are silent: the box has said where the page is.
static void OpenPage(const WideChar* page) {
    HMODULE ole = LoadLibraryW(L"ole32.dll");
    ComInitializeProc initialize = ole ? (ComInitializeProc)(void*)GetProcAddress(ole, "CoInitializeEx") : nullptr;
    if (initialize) initialize(nullptr, COM_APARTMENT_THREADED | COM_DISABLE_OLE1DDE);
    ShellExecuteW(nullptr, L"open", (const wchar_t*)page, nullptr, nullptr, SW_SHOWNORMAL);
}

// Shows the text in a modal warning box with no owner, titled with the executable's file name,
// after closing the splash, and returns when the user has closed it. The box shows what fits a
// screen (BoundBoxText); the page offer, when there is one, follows whole, and the box then asks
// Yes or No: Yes opens the page in the user's browser. A console program shows no box: it
// writes the whole text to standard error, numbered when a failure was noted, and the page on a
// line of its own, so that nothing waits for a key. A null text shows as empty. Any thread may
// call it.
void ShowWarning(const WideChar* text) {
    if (!text) text = u"";
    WideChar* caption = NewExecutableFileName();
    int code = (int)InterlockedExchange(&NotedFailure, 0);
    WideChar* page = JavaPageFor(code);
    CloseSplash();
    WideChar* offer = page ? NewFormattedMessage(EXPLAIN_JAVA_PAGE, page) : nullptr;
    if (IsConsoleProgram()) {
        WriteConsoleReport(caption ? caption : u"", code, text);
        if (offer) WriteConsoleReport(caption ? caption : u"", 0, offer);
    } else {
        ChooseScalingForBox();
        const WideChar* question = MessageText(EXPLAIN_OPEN_JAVA_PAGE);
        size_t capacity = BOX_TEXT_CAPACITY + 4 + WideLength(offer) + 2 + WideLength(question) + 1;
        WideChar* shown = (WideChar*)MemAlloc(capacity * sizeof(WideChar));
        if (shown) {
            BoundBoxText(shown, BOX_TEXT_CAPACITY, text);
            if (offer) {
                AppendWide(shown, capacity, u"\r\n\r\n");
                AppendWide(shown, capacity, offer);
                AppendWide(shown, capacity, u"\r\n");
                AppendWide(shown, capacity, question);
            }
        }
        UINT buttons = offer && shown ? MB_YESNO : MB_OK;
        int answer =
            MessageBoxW(nullptr, (const wchar_t*)(shown ? shown : text), (const wchar_t*)(caption ? caption : u""),
                        MB_ICONWARNING | MB_SETFOREGROUND | buttons);
        if (buttons == MB_YESNO && answer == IDYES) OpenPage(page);
        MemFree(shown);
    }
    MemFree(offer);
    MemFree(page);
    MemFree(caption);
}
