// The messages of messages.def in English and in Japanese, as UTF-16, and the pure rules around
// them: which language a process speaks, how a message takes its one argument, and how much of a
// text a box shows. Nothing here touches the system, so the host tests compile this file as it is.
#include "messages.h"
#include "messages_utf16.h"

struct MessageRow {
    int code;
    const WideChar* texts[2];  // by language: English, then Japanese
};

static const MessageRow MessageRows[] = {
#define MESSAGE(code, name, english, japanese) {code, {QV_MESSAGE_ENGLISH_##name, QV_MESSAGE_JAPANESE_##name}},
#include "messages.def"
#undef MESSAGE
};

// The text of the code in the language (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE); null for any
// other code or language, so that a caller never reads outside the table.
const WideChar* MessageTextIn(int language, int code) {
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

// The first "%s" of the text, or null.
static const WideChar* FindArgumentPlace(const WideChar* text) {
    for (; text && *text; ++text)
        if (text[0] == '%' && text[1] == 's') return text;
    return nullptr;
}

// Puts the argument in place of the first "%s" of the format, into target of the given capacity
// (in units). The format's own words always stay whole: when the result would not fit, the
// argument is cut so that it does (the message still reads as a sentence), after its last whole
// character. Returns 1 when nothing was cut, 0 when the argument was cut, or the format itself
// did not fit and was cut at the capacity. A format without "%s" is copied; a null argument
// counts as empty.
int FormatMessageText(WideChar* target, size_t capacity, const WideChar* format, const WideChar* argument) {
    if (!target || capacity == 0) return 0;
    target[0] = 0;
    if (!format) return 1;
    const WideChar* place = FindArgumentPlace(format);
    if (!place) return CopyWide(target, capacity, format);
    size_t headLength = (size_t)(place - format);
    const WideChar* tail = place + 2;
    size_t fixedLength = headLength + WideLength(tail);
    if (fixedLength + 1 > capacity) {  // not even the words fit: cut the whole at the capacity
        AppendWideUnits(target, capacity, format, headLength);
        AppendWide(target, capacity, tail);
        return 0;
    }
    AppendWideUnits(target, capacity, format, headLength);
    size_t argumentLength = WideLength(argument);
    size_t taken = WholeUnitsThatFit(argument, argumentLength, capacity - 1 - fixedLength);
    AppendWideUnits(target, capacity, argument, taken);
    AppendWide(target, capacity, tail);
    return taken == argumentLength;
}

struct UnitRange {
    WideChar first, last;
};

// Characters that take two columns (East Asian wide and full-width): Hangul Jamo, the CJK
// blocks with kana and the syllables of Yi, Hangul syllables, CJK compatibility ideographs,
// vertical and compatibility forms, full-width forms and signs.
static const UnitRange WideColumns[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0xA4CF}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
};

// The columns the character at text takes (a pair of surrogates, mostly ideographs and
// pictographs, two) and, in *units, how many units it spans.
static int ColumnsOf(const WideChar* text, size_t* units) {
    WideChar unit = text[0];
    *units = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        *units = 2;
        return 2;
    }
    for (size_t i = 0; i < sizeof WideColumns / sizeof WideColumns[0]; ++i)
        if (unit >= WideColumns[i].first && unit <= WideColumns[i].last) return 2;
    return 1;
}

static int IsBlank(WideChar unit) { return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n'; }

// Writes into target (capacity units, BOX_TEXT_CAPACITY hold any text) what a box shows of the
// text: at most BOX_MAX_CHARACTERS characters on at most BOX_MAX_LINES lines, each line counted
// as the box would wrap it, at the last blank before BOX_LINE_WIDTH columns (an estimate: the
// box's font is not known here, and the width leaves room for its widest letters), or around a
// character of East Asian width. A word wider than a line gets a line end of its own after
// BOX_LINE_WIDTH columns. A line ends at "\r\n",
// "\n" or "\r". A cut text loses its trailing blanks and ends with an ellipsis; a target too
// small for what fits is cut the same way. Returns 1 when the text was cut, 0 when all of it is
// shown (a null text shows as empty).
int BoundBoxText(WideChar* target, size_t capacity, const WideChar* text) {
    if (!target || capacity == 0) return 0;
    target[0] = 0;
    if (!text || !text[0]) return 0;
    if (capacity < 2) return 1;
    size_t lines = 1, columns = 0, run = 0, characters = 0, at = 0, used = 0, wordStart = 0;
    int cut = 0;
    while (text[at] && !cut) {
        if (text[at] == '\r' || text[at] == '\n') {
            size_t units = text[at] == '\r' && text[at + 1] == '\n' ? 2 : 1;
            // A line end with nothing after it starts no line of its own.
            cut = (lines + 1 > BOX_MAX_LINES && text[at + units]) || used + units + 2 > capacity;
            if (cut) break;
            for (size_t i = 0; i < units; ++i) target[used++] = text[at++];
            ++lines;
            columns = run = 0;
            continue;
        }
        size_t units;
        size_t width = (size_t)ColumnsOf(text + at, &units);
        // The box breaks a line at a blank and around a character of East Asian width (Japanese
        // has no blanks between words), never inside a run of other characters.
        int breakable = IsBlank(text[at]) || width == 2;
        int broken = !breakable && run + width > BOX_LINE_WIDTH;  // a word wider than a line
        int wraps = broken || columns + width > BOX_LINE_WIDTH;
        if (wraps && lines + 1 > BOX_MAX_LINES) {
            if (!broken && !breakable && run > 0) used = wordStart;  // the word would go to the next line
            cut = 1;
            break;
        }
        cut = characters + 1 > BOX_MAX_CHARACTERS || used + units + (broken ? 2 : 0) + 2 > capacity;
        if (cut) break;
        if (broken) {
            target[used++] = '\r';
            target[used++] = '\n';
            run = 0;
        }
        if (wraps) {
            ++lines;
            columns = broken || breakable ? 0 : run;  // the box carries the word that did not fit
        }
        if (!breakable && run == 0) wordStart = used;
        for (size_t i = 0; i < units; ++i) target[used++] = text[at++];
        columns += width;
        run = breakable ? 0 : run + width;
        ++characters;
    }
    if (cut) {
        while (used > 0 && IsBlank(target[used - 1])) --used;
        target[used++] = ELLIPSIS;
    }
    target[used] = 0;
    return cut;
}
