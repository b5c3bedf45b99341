// The pure pieces of the VM options a user may add without a rebuild: the lines of a VM options
// file as single options, the %NAME% variables in VM options, and the one option the launcher
// itself looks at before the VM starts. Nothing here touches the system, so the host tests
// compile this file as it is.
#include "runtime/runtime.h"

static const unsigned char ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

void BeginOptionLines(OptionLines* lines, const unsigned char* data, size_t size) {
    lines->at = data;
    lines->end = data ? data + size : data;
    lines->line = 0;
    if (size >= sizeof ByteOrderMark && data[0] == ByteOrderMark[0] && data[1] == ByteOrderMark[1] &&
        data[2] == ByteOrderMark[2])
        lines->at += sizeof ByteOrderMark;
}

static int IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// 1 when the bytes are UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF, no byte that begins no character, and no NUL (which would cut the option).
static int IsUtf8Text(const unsigned char* text, size_t length) {
    for (size_t i = 0; i < length;) {
        unsigned char c = text[i];
        if (c == 0) return 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t follow;
        uint32_t value, least;
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1, value = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2, value = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3, value = c & 0x07, least = 0x10000;
        } else {
            return 0;
        }
        if (length - i - 1 < follow) return 0;
        for (size_t k = 1; k <= follow; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return 0;
            value = (value << 6) | (text[i + k] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        i += follow + 1;
    }
    return 1;
}

// Gives the next option of the file: lines end with LF or CRLF, a line of blanks only is skipped,
// and so is a line whose first character that is not a blank is "#"; the blanks around an option
// are not part of it, the blanks inside it are. *option points into the data (not terminated)
// and *length counts its bytes; lines->line is the number of the line it stands on. Returns
// OPTION_LINE, OPTION_LINES_END after the last line, OPTION_LINE_NOT_UTF8 or
// OPTION_LINE_TOO_LONG (more than VM_OPTION_LIMIT bytes) for a line that cannot be an option;
// lines->line then names that line.
int NextOptionLine(OptionLines* lines, const char** option, size_t* length) {
    while (lines->at && lines->at < lines->end) {
        const unsigned char* start = lines->at;
        const unsigned char* stop = start;
        while (stop < lines->end && *stop != '\n') ++stop;
        lines->at = stop < lines->end ? stop + 1 : stop;
        ++lines->line;
        if (stop > start && stop[-1] == '\r') --stop;
        while (start < stop && IsBlank(*start)) ++start;
        while (stop > start && IsBlank(stop[-1])) --stop;
        if (start == stop || *start == '#') continue;
        if ((size_t)(stop - start) > VM_OPTION_LIMIT) return OPTION_LINE_TOO_LONG;
        if (!IsUtf8Text(start, (size_t)(stop - start))) return OPTION_LINE_NOT_UTF8;
        *option = (const char*)start;
        *length = (size_t)(stop - start);
        return OPTION_LINE;
    }
    return OPTION_LINES_END;
}

// Appends length bytes of source at *used; 0 (nothing more written) when they do not fit with
// the terminating NUL.
static int Put(char* target, size_t capacity, size_t* used, const char* source, size_t length) {
    if (capacity - *used <= length) return 0;
    for (size_t i = 0; i < length; ++i) target[*used + i] = source[i];
    *used += length;
    target[*used] = 0;
    return 1;
}

// Expands the variables of the text into target, as Windows expands them on a command line: "%%"
// is one percent sign; "%NAME%" is the value the lookup gives for NAME, and stands as it is
// (both percent signs kept) when the lookup knows no such name; a "%" with no second one after it
// is an ordinary character. A value is never expanded again. Returns 1; 0 when the result does
// not fit the capacity (target then holds what fitted, terminated).
int ExpandVariables(const char* text, char* target, size_t capacity, VariableLookup lookup, void* context) {
    if (!capacity) return 0;
    size_t used = 0;
    target[0] = 0;
    if (!text) return 1;
    while (*text) {
        const char* percent = FindText(text, "%");
        if (!percent) return Put(target, capacity, &used, text, TextLength(text));
        if (!Put(target, capacity, &used, text, (size_t)(percent - text))) return 0;
        const char* closing = FindText(percent + 1, "%");
        if (!closing) return Put(target, capacity, &used, percent, TextLength(percent));
        size_t nameLength = (size_t)(closing - percent - 1);
        const char* value = nameLength && lookup ? lookup(percent + 1, nameLength, context) : nullptr;
        int fits = nameLength == 0 ? Put(target, capacity, &used, "%", 1)
                   : value         ? Put(target, capacity, &used, value, TextLength(value))
                                   : Put(target, capacity, &used, percent, nameLength + 2);
        if (!fits) return 0;
        text = closing + 1;
    }
    return 1;
}

// The awareness of the display's scale that the runtime's toolkit gives the process when it
// starts, for a runtime of the given feature version (0 when unknown) and these VM options:
// DISPLAY_SCALE_UNAWARE when the last "-Dsun.java2d.dpiaware=" among them has a value other than
// "true" in any letter case (the toolkit then sets none), DISPLAY_SCALE_PER_DISPLAY for Java 9 and
// later, and DISPLAY_SCALE_SYSTEM for Java 8 and earlier or an unknown runtime (the awareness that
// every runtime's toolkit accepts).
int DisplayScalingFor(uint32_t javaFeature, char* const* options, int count) {
    static const char property[] = "-Dsun.java2d.dpiaware=";
    int unaware = 0;
    for (int i = 0; i < count; ++i) {
        const char* option = options[i];
        size_t k = 0;
        while (property[k] && option[k] == property[k]) ++k;
        if (!property[k]) unaware = !EqualsIgnoreCase(option + k, "true");
    }
    if (unaware) return DISPLAY_SCALE_UNAWARE;
    return javaFeature >= DISPLAY_SCALE_PER_DISPLAY_FROM ? DISPLAY_SCALE_PER_DISPLAY : DISPLAY_SCALE_SYSTEM;
}
