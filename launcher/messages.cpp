// The messages of messages.def in English and in Japanese, and the two pure rules around them:
// which language a process speaks, and how a message takes its one argument. Nothing here
// touches the system, so the host tests compile this file as it is.
#include "messages.h"
#include "messages_cp932.h"

struct MessageRow {
    int code;
    const char* texts[2];  // by language: English, then the code page 932 bytes of the Japanese
};

static const MessageRow MessageRows[] = {
#define MESSAGE(code, name, english, japanese) {code, {english, QV_MESSAGE_JAPANESE_##name}},
#include "messages.def"
#undef MESSAGE
};

// The text of the code in the language (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE); null for any
// other code or language, so that a caller never reads outside the table.
const char* MessageTextIn(int language, int code) {
    if (language != LANGUAGE_ENGLISH && language != LANGUAGE_JAPANESE) return nullptr;
    for (size_t i = 0; i < sizeof MessageRows / sizeof MessageRows[0]; ++i)
        if (MessageRows[i].code == code) return MessageRows[i].texts[language];
    return nullptr;
}

struct CodePageLanguage {
    unsigned codePage;
    int language;
};

// Console code pages that decide the language by themselves; the locale is not looked at then.
static const CodePageLanguage DecidingCodePages[] = {
    {437, LANGUAGE_ENGLISH},
    {65001, LANGUAGE_ENGLISH},
    {932, LANGUAGE_JAPANESE},
};

// Chooses the language from the console input code page and the runtime library's locale name:
// 437 and 65001 give English, 932 Japanese; any other code page (0 without a console) looks at
// the locale name, lower-cased in place, and gives Japanese when it holds "japan" or "932".
// A null locale name gives English. Returns LANGUAGE_ENGLISH or LANGUAGE_JAPANESE.
int ChooseLanguageFrom(unsigned codePage, char* localeName) {
    for (size_t i = 0; i < sizeof DecidingCodePages / sizeof DecidingCodePages[0]; ++i)
        if (DecidingCodePages[i].codePage == codePage) return DecidingCodePages[i].language;
    if (!localeName) return LANGUAGE_ENGLISH;
    LowerCaseAsciiText(localeName);
    return (FindText(localeName, "japan") || FindText(localeName, "932")) ? LANGUAGE_JAPANESE : LANGUAGE_ENGLISH;
}

// Puts the argument in place of the first "%s" of the format, into target of the given capacity.
// The format's own words always stay whole: when the result would not fit, the argument is cut
// so that it does (the message still reads as a sentence), after its last whole character when
// isLeadByte tells the lead bytes of a double-byte code page (null: every byte is a character).
// Returns 1 when nothing was cut, 0 when the argument was cut, or the format itself did not fit
// and was cut at the capacity. A format without "%s" is copied; a null argument counts as empty.
int FormatMessageText(char* target, size_t capacity, const char* format, const char* argument,
                      LeadByteTest isLeadByte) {
    if (!target || capacity == 0) return 0;
    target[0] = 0;
    if (!format) return 1;
    const char* place = FindText(format, "%s");
    if (!place) return CopyText(target, capacity, format);
    size_t headLength = (size_t)(place - format);
    const char* tail = place + 2;
    size_t fixedLength = headLength + TextLength(tail);
    if (fixedLength + 1 > capacity) {  // not even the words fit: cut the whole at the capacity
        size_t i = 0;
        for (; i < headLength && i + 1 < capacity; ++i) target[i] = format[i];
        target[i] = 0;
        AppendText(target, capacity, tail);
        return 0;
    }
    size_t room = capacity - 1 - fixedLength;
    size_t used = 0;
    for (; used < headLength; ++used) target[used] = format[used];
    size_t argumentLength = TextLength(argument);
    size_t taken = WholeCharactersThatFit(argument, room, isLeadByte);
    for (size_t i = 0; i < taken; ++i) target[used++] = argument[i];
    target[used] = 0;
    AppendText(target, capacity, tail);
    return taken == argumentLength;
}
