// The numbered messages of a failed launch, in English and in Japanese, and the two pure rules
// around them: which language a process speaks, and how a message takes its one argument.
// Nothing here touches the system, so the host tests compile this file as it is.
#include "launcher.h"

// Indexed by language (0 English, 1 Japanese), then by code - 1. The Japanese texts are code page
// 932 bytes, handed to the ANSI message box unchanged; code 4's text is kept as it always read.
static const char* const MessageTable[2][MESSAGE_TEXT_COUNT] = {
    {
        /*  1 */ "Failed to create the Java Virtual Machine. An unknown error has occurred.",
        /*  2 */ "Failed to create the Java Virtual Machine. Thread detached from the Java Virtual Machine.",
        /*  3 */ "Failed to create the Java Virtual Machine. JNI version error.",
        /*  4 */ "Failed to create the Java Virtual Machine. Not enough memory available to create the Java Virtual Machine.",
        /*  5 */ "Failed to create the Java Virtual Machine. The Java Virtual Machine already exists.",
        /*  6 */ "Failed to create the Java Virtual Machine. An invalid argument was supplied.",
        /*  7 */ "Failed to create the Java Virtual Machine. Failed to load jvm.dll.",
        /*  8 */ "Java %s or higher is required to run this program.",
        /*  9 */ "Class not found: %s",
        /* 10 */ "Method not found: %s",
        /* 11 */ "Failed to create object: %s",
        /* 12 */ "Class Loader not found.",
        /* 13 */ "Failed to register native methods: %s",
        /* 14 */ "Failed to load the Main Class.",
        /* 15 */ "Main method is not implemented.",
        // Explanations shown under a failure's message; no exit code of their own.
        /* 16 */ "The policy file next to this program turns on a security manager, which Java 24 and later can no longer run.",
        /* 17 */ "There are more VM options than the 64 that can be passed; the VM was not started.",
    },
    {
    /*  1 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B\x95s\x96\xBE\x82\xC8\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B",
    /*  2 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B\x83X\x83\x8C\x83" "b\x83h\x82\xAAJavaVM\x82\xC9\x90\xDA\x91\xB1\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81" "B",
    /*  3 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B\x83T\x83|\x81[\x83g\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x83o\x81[\x83W\x83\x87\x83\x93\x82\xC5\x82\xB7\x81" "B",
    /*  4 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xC1\x82\xBD\x81" "B\x83\x81\x83\x82\x83\x8A\x82\xAA\x95s\x91\xAB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B",
    /*  5 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "BJavaVM\x82\xCD\x8A\xF9\x82\xC9\x8D\xEC\x90\xAC\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B",
    /*  6 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B\x88\xF8\x90\x94\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81" "B",
    /*  7 */ "JavaVM\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "Bjvm.dll\x82\xF0\x83\x8D\x81[\x83h\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B",
    /*  8 */ "\x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x8E\xC0\x8Ds\x82\xC9\x82\xCD Java %s \x88\xC8\x8F\xE3\x82\xAA\x95K\x97v\x82\xC5\x82\xB7\x81" "B",
    /*  9 */ "\x83N\x83\x89\x83X\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1: %s",
    /* 10 */ "\x83\x81\x83\x5C\x83" "b\x83h\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1: %s",
    /* 11 */ "\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD: %s",
    /* 12 */ "\x83N\x83\x89\x83X\x83\x8D\x81[\x83_\x81[\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B",
    /* 13 */ "\x83l\x83" "C\x83" "e\x83" "B\x83u\x83\x81\x83\x5C\x83" "b\x83h\x82\xCC\x93o\x98^\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD: %s",
    /* 14 */ "\x83\x81\x83" "C\x83\x93\x83N\x83\x89\x83X\x82\xCC\x83\x8D\x81[\x83h\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B",
    /* 15 */ "main\x83\x81\x83\x5C\x83" "b\x83h\x82\xAA\x8E\xC0\x91\x95\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81" "B",
    /* 16 */ "\x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x97\xD7\x82\xC9\x82\xA0\x82\xE9\x83|\x83\x8A\x83V\x81[\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x83Z\x83L\x83\x85\x83\x8A\x83" "e\x83" "B\x83}\x83l\x81[\x83W\x83\x83\x81[\x82\xF0\x97L\x8C\xF8\x82\xC9\x82\xB5\x82\xDC\x82\xB7\x82\xAA\x81" "AJava 24 \x88\xC8\x8D~\x82\xC5\x82\xCD\x83Z\x83L\x83\x85\x83\x8A\x83" "e\x83" "B\x83}\x83l\x81[\x83W\x83\x83\x81[\x82\xF0\x8E\xC0\x8Ds\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B",
    /* 17 */ "\x93n\x82\xB9\x82\xE9VM\x83I\x83v\x83V\x83\x87\x83\x93\x82\xCD" "64\x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "BJavaVM\x82\xCD\x8BN\x93\xAE\x82\xB3\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B",
    },
};

// The text of the code (1..15, or one of the explanations after them) in the language (0 English,
// 1 Japanese); null for any other code or language, so that a caller never indexes outside the
// table.
const char* MessageTextIn(int language, int code) {
    if (language < 0 || language > 1 || code < 1 || code > MESSAGE_TEXT_COUNT) return nullptr;
    return MessageTable[language][code - 1];
}

struct CodePageLanguage {
    unsigned codePage;
    int language;
};

// Console code pages that decide the language by themselves; the locale is not looked at then.
static const CodePageLanguage DecidingCodePages[] = {
    {437, 0},
    {65001, 0},
    {932, 1},
};

// Chooses the language from the console input code page and the runtime library's locale name:
// 437 and 65001 give English, 932 Japanese; any other code page (0 without a console) looks at
// the locale name, lower-cased in place, and gives Japanese when it holds "japan" or "932".
// A null locale name gives English. Returns 0 for English, 1 for Japanese.
int ChooseLanguageFrom(unsigned codePage, char* localeName) {
    for (size_t i = 0; i < sizeof DecidingCodePages / sizeof DecidingCodePages[0]; ++i)
        if (DecidingCodePages[i].codePage == codePage) return DecidingCodePages[i].language;
    if (!localeName) return 0;
    for (char* c = localeName; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
    return (FindText(localeName, "japan") || FindText(localeName, "932")) ? 1 : 0;
}

// Puts the argument in place of the first "%s" of the format, into target of the given capacity.
// The format's own words always stay whole: when the result would not fit, the argument is cut
// so that it does (the message still reads as a sentence), after its last whole character when
// isLeadByte tells the lead bytes of a double-byte code page (null: every byte is a character).
// Returns 1 when nothing was cut, 0 when the argument was cut, or the format itself did not fit
// and was cut at the capacity. A format without "%s" is copied; a null argument counts as empty.
int FormatMessageText(char* target, size_t capacity, const char* format, const char* argument,
                      int (*isLeadByte)(unsigned char)) {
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
    size_t taken = 0;
    while (taken < argumentLength) {
        size_t step = (isLeadByte && isLeadByte((unsigned char)argument[taken]) && argument[taken + 1]) ? 2 : 1;
        if (taken + step > room) break;
        taken += step;
    }
    for (size_t i = 0; i < taken; ++i) target[used++] = argument[i];
    target[used] = 0;
    AppendText(target, capacity, tail);
    return taken == argumentLength;
}
