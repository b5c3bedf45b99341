// The message table unit for unit (the texts converted from their UTF-8 wording to UTF-16 by
// iconv, independently of the literals that the build makes), the language choice, the bounded
// formatting of a message's argument and how much of a text a box shows.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>
#include <string>
#include <utility>
#include <vector>
#include "messages.h"

namespace {

// The Japanese wording is held in UTF-8 and converted only when it is compared, so the launcher's
// bytes are checked against a separate conversion. The code is the number handed to MessageTextIn.
struct Wording {
    int code;
    const char* english;
    const char* japaneseUtf8;
};

const Wording Wordings[] = {
    {1, "Failed to create the Java Virtual Machine. An unknown error has occurred.",
     "JavaVMを作成できませんでした。不明なエラーが発生しました。"},
    {2, "Failed to create the Java Virtual Machine. Thread detached from the Java Virtual Machine.",
     "JavaVMを作成できませんでした。スレッドがJavaVMに接続されていません。"},
    {3, "Failed to create the Java Virtual Machine. JNI version error.",
     "JavaVMを作成できませんでした。サポートされていないバージョンです。"},
    {4, "Failed to create the Java Virtual Machine. Not enough memory available to create the Java Virtual Machine.",
     "JavaVMを作成できませんでしった。メモリが不足しています。"},
    {5, "Failed to create the Java Virtual Machine. The Java Virtual Machine already exists.",
     "JavaVMを作成できませんでした。JavaVMは既に作成されています。"},
    {6, "Failed to create the Java Virtual Machine. An invalid argument was supplied.",
     "JavaVMを作成できませんでした。引数が不正です。"},
    {7, "Failed to create the Java Virtual Machine. Failed to load jvm.dll.",
     "JavaVMを作成できませんでした。jvm.dllをロードできませんでした。"},
    {8, "Java %s or higher is required to run this program.", "このプログラムの実行には Java %s 以上が必要です。"},
    {9, "Class not found: %s", "クラスが見つかりません: %s"},
    {10, "Method not found: %s", "メソッドが見つかりません: %s"},
    {11, "Failed to create object: %s", "オブジェクトの作成に失敗しました: %s"},
    {12, "Class Loader not found.", "クラスローダーが見つかりません。"},
    {13, "Failed to register native methods: %s", "ネイティブメソッドの登録に失敗しました: %s"},
    {14, "Failed to load the Main Class.", "メインクラスのロードに失敗しました。"},
    {15, "Main method is not implemented.", "mainメソッドが実装されていません。"},
    // Explanations shown under a failure's message.
    {EXPLAIN_SECURITY_MANAGER_REFUSED,
     "The policy file next to this program turns on a security manager, which Java 24 and later can no longer run.",
     "このプログラムの隣にあるポリシーファイルはセキュリティマネージャーを有効にしますが、Java 24 "
     "以降ではセキュリティマネージャーを実行できません。"},
    {EXPLAIN_TOO_MANY_VM_OPTIONS, "There are more VM options than the 64 that can be passed; the VM was not started.",
     "渡せるVMオプションは64個までです。JavaVMは起動されませんでした。"},
    // A VM options file that cannot be used: the file in the message, the line in its explanation.
    {18, "The VM options file cannot be used: %s", "VMオプションファイルを使用できません: %s"},
    {EXPLAIN_VM_OPTIONS_UNREADABLE, "The file is there but cannot be read.", "ファイルはありますが、読み込めません。"},
    {EXPLAIN_VM_OPTIONS_TOO_LARGE, "The file is larger than the 1 MB that is read of it.",
     "ファイルが読み込める上限の1 MBを超えています。"},
    {EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8, "Line %s is not UTF-8 text.", "%s行目はUTF-8のテキストではありません。"},
    {EXPLAIN_VM_OPTIONS_LINE_NOT_IN_CODE_PAGE,
     "Line %s holds characters that this system's code page for programs without Unicode cannot spell.",
     "%s行目には、このシステムのUnicode非対応プログラム用のコードページで表せない文字があります。"},
    {EXPLAIN_VM_OPTIONS_LINE_TOO_LONG,
     "Line %s is longer than the 32767 bytes a VM option may have, its variables expanded.",
     "%s行目は、変数を展開すると、VMオプションの上限の32767バイトを超えます。"},
    {EXPLAIN_VM_OPTIONS_LINE_TOO_MANY, "Line %s goes past the 64 VM options that can be passed.",
     "%s行目で、渡せるVMオプションの上限の64個を超えます。"},
    {EXPLAIN_VM_OPTION_TOO_LONG,
     "A VM option of this program is longer than the 32767 bytes a VM option may have, its variables expanded.",
     "このプログラムのVMオプションは、変数を展開すると、上限の32767バイトを超えます。"},
    // A folder the VM would split, with no short name to pass instead.
    {ERROR_FOLDER_SEMICOLON,
     "This program cannot start from %s: Java would split the folder's name at its semicolon (;). Move the program "
     "to another folder.",
     "このプログラムは %s からは起動できません。Javaはフォルダー名をセミコロン (;) "
     "の位置で分けてしまいます。プログラムを別のフォルダーに移動してください。"},
    {EXPLAIN_JAVA_PAGE, "Java can be downloaded from %s", "Java は次のページから入手できます: %s"},
    {EXPLAIN_OPEN_JAVA_PAGE, "Open this page now?", "このページを今すぐ開きますか？"},
};

typedef std::u16string Wide;

Wide ToUtf16(const char* utf8) {
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(converter, (iconv_t)-1);
    std::string input(utf8);
    std::string output(input.size() * 4 + 8, '\0');
    char* in = &input[0];
    size_t inLeft = input.size();
    char* out = &output[0];
    size_t outLeft = output.size();
    size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    EXPECT_NE(converted, (size_t)-1) << utf8;
    output.resize(output.size() - outLeft);
    Wide wide;
    for (size_t i = 0; i + 1 < output.size(); i += 2)
        wide.push_back((char16_t)((unsigned char)output[i] | ((unsigned char)output[i + 1] << 8)));
    return wide;
}

// The UTF-8 of a UTF-16 text, for readable failures.
std::string Utf8(const Wide& wide) {
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        unsigned c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6), out += (char)(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12), out += (char)(0x80 | ((c >> 6) & 63)), out += (char)(0x80 | (c & 63));
        } else {
            out += (char)(0xF0 | c >> 18), out += (char)(0x80 | ((c >> 12) & 63));
            out += (char)(0x80 | ((c >> 6) & 63)), out += (char)(0x80 | (c & 63));
        }
    }
    return out;
}

TEST(Messages, EveryTextUnitForUnitInBothLanguages) {
    for (const Wording& w : Wordings) {
        ASSERT_NE(MessageTextIn(0, w.code), nullptr) << w.code;
        ASSERT_NE(MessageTextIn(1, w.code), nullptr) << w.code;
        EXPECT_EQ(Utf8(MessageTextIn(0, w.code)), w.english) << "code " << w.code;
        EXPECT_EQ(Wide(MessageTextIn(1, w.code)), ToUtf16(w.japaneseUtf8))
            << "code " << w.code << ": " << Utf8(MessageTextIn(1, w.code));
    }
    EXPECT_EQ(sizeof Wordings / sizeof Wordings[0], (size_t)MESSAGE_COUNT);
}

TEST(Messages, ExactlyTheArgumentTextsTakeOnePercentS) {
    const int takingArgument[] = {8,
                                  9,
                                  10,
                                  11,
                                  13,
                                  ERROR_VM_OPTIONS_FILE,
                                  ERROR_FOLDER_SEMICOLON,
                                  EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8,
                                  EXPLAIN_VM_OPTIONS_LINE_NOT_IN_CODE_PAGE,
                                  EXPLAIN_VM_OPTIONS_LINE_TOO_LONG,
                                  EXPLAIN_VM_OPTIONS_LINE_TOO_MANY,
                                  EXPLAIN_JAVA_PAGE};
    for (int language = 0; language < 2; ++language)
        for (int code = 1; code <= MESSAGE_COUNT; ++code) {
            Wide text = MessageTextIn(language, code);
            bool takesArgument = false;
            for (int c : takingArgument) takesArgument |= c == code;
            size_t first = text.find(u'%');
            if (!takesArgument) {
                EXPECT_EQ(first, Wide::npos) << language << "/" << code;
                continue;
            }
            ASSERT_NE(first, Wide::npos) << language << "/" << code;
            EXPECT_EQ(text[first + 1], u's');
            EXPECT_EQ(text.find(u'%', first + 1), Wide::npos) << language << "/" << code;
        }
}

TEST(Messages, NoTextOutsideTheTable) {
    // Pairs of language and code. The first four leave the code range on either side in a valid
    // language; the last two pair the valid code 1 with a language that does not exist.
    const int cases[][2] = {{0, 0}, {0, MESSAGE_COUNT + 1}, {1, 0}, {1, -1}, {2, 1}, {-1, 1}};
    for (const auto& c : cases) EXPECT_EQ(MessageTextIn(c[0], c[1]), nullptr) << c[0] << "/" << c[1];
}

struct LanguageCase {
    unsigned codePage;
    const char* locale;  // null: the runtime library reported no locale
    int language;
};

// By these results 437, 65001 and 932 settle the language alone, while 0 and 850 leave it to the
// locale name: "german_germany.932" gives Japanese at 850, yet "Japanese_Japan.932" gives English
// at 437. Either "Japanese" in any case or the ending ".932" is enough in the name.
TEST(ChooseLanguage, CodePageFirstThenLocaleName) {
    const LanguageCase cases[] = {
        {437, "Japanese_Japan.932", 0},
        {65001, "Japanese_Japan.932", 0},
        {932, "English_United States.1252", 1},
        {0, "Japanese_Japan.932", 1},
        {0, "English_United States.1252", 0},
        {0, "JAPANESE_JAPAN.UTF-8", 1},
        {850, "german_germany.932", 1},
        {1252, "ja_JP", 0},
        {0, "C", 0},
        {0, "", 0},
        {0, nullptr, 0},
    };
    for (const LanguageCase& c : cases) {
        // ChooseLanguageFrom writes into the name, so it gets a writable copy. A null locale is
        // passed on as null, which keeps it distinct from the empty name.
        std::string name = c.locale ? c.locale : "";
        EXPECT_EQ(ChooseLanguageFrom(c.codePage, c.locale ? &name[0] : nullptr), c.language)
            << c.codePage << " " << (c.locale ? c.locale : "(null)");
    }
}

// Callers must pass a writable buffer and cannot rely on the original spelling after the call.
TEST(ChooseLanguage, LowerCasesTheLocaleNameInPlace) {
    char name[] = "Japanese_Japan.932";
    ChooseLanguageFrom(0, name);
    EXPECT_STREQ(name, "japanese_japan.932");
}

// A formatted message as a Wide, and whether nothing was cut.
std::pair<Wide, int> Format(size_t capacity, const Wide& format, const char16_t* argument) {
    std::vector<char16_t> buffer(capacity + 16, u'#');
    int whole = FormatMessageText(buffer.data(), capacity, format.c_str(), argument);
    for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << "written past the buffer at " << i;
    return {capacity ? Wide(buffer.data()) : Wide(), whole};
}

TEST(FormatMessage, ArgumentInPlaceOfPercentS) {
    EXPECT_EQ(Format(MESSAGE_CAPACITY, MessageTextIn(0, 8), u"Java 5.0"),
              std::make_pair(Wide(u"Java Java 5.0 or higher is required to run this program."), 1));
    EXPECT_EQ(Format(MESSAGE_CAPACITY, u"Class not found: %s", nullptr), std::make_pair(Wide(u"Class not found: "), 1));
    // One argument only; the argument is not a format.
    EXPECT_EQ(Format(MESSAGE_CAPACITY, u"%s %s", u"a%sb"), std::make_pair(Wide(u"a%sb %s"), 1));
    EXPECT_EQ(Format(MESSAGE_CAPACITY, MessageTextIn(1, 8), u"17"),
              std::make_pair(ToUtf16("このプログラムの実行には Java 17 以上が必要です。"), 1));
}

TEST(FormatMessage, LongArgumentIsCutAndTheWordsStayWhole) {
    Wide longText(1000, u'x');
    auto cut = Format(MESSAGE_CAPACITY, MessageTextIn(0, 8), longText.c_str());
    EXPECT_EQ(cut.second, 0);
    EXPECT_EQ(cut.first.size(), (size_t)MESSAGE_CAPACITY - 1);
    EXPECT_EQ(cut.first.substr(0, 5), u"Java ");
    const Wide tail = u" or higher is required to run this program.";
    EXPECT_EQ(cut.first.substr(cut.first.size() - tail.size()), tail);

    // An argument that fits exactly is not cut.
    Wide fits(MESSAGE_CAPACITY - 1 - Wide(u"Class not found: ").size(), u'y');
    auto exact = Format(MESSAGE_CAPACITY, u"Class not found: %s", fits.c_str());
    EXPECT_EQ(exact.second, 1);
    EXPECT_EQ(exact.first.size(), (size_t)MESSAGE_CAPACITY - 1);
}

TEST(FormatMessage, FormatLongerThanTheBufferIsCutAtTheCapacity) {
    EXPECT_EQ(Format(8, u"abcd%sefghij", u"Z"), std::make_pair(Wide(u"abcdefg"), 0));
    EXPECT_EQ(Format(8, u"abcdefghijkl%s", u"Z"), std::make_pair(Wide(u"abcdefg"), 0));
    EXPECT_EQ(Format(0, u"a%s", u"b").second, 0);
}

TEST(FormatMessage, CutKeepsSurrogatePairsWhole) {
    // "A %s." in 9 units leaves room for 5: two pairs (4 units) are taken, never half of the third.
    const char16_t pairs[] = u"\U0001F600\U0001F601\U0001F602";
    EXPECT_EQ(Format(16, u"A %s.", pairs), std::make_pair(Wide(u"A ") + pairs + u".", 1));
    EXPECT_EQ(Format(9, u"A %s.", pairs), std::make_pair(Wide(u"A \U0001F600\U0001F601."), 0));
}

// What a box shows of the text, and whether it was cut.
std::pair<Wide, int> Bound(const Wide& text, size_t capacity = BOX_TEXT_CAPACITY) {
    std::vector<char16_t> buffer(capacity + 8, u'#');
    int cut = BoundBoxText(buffer.data(), capacity, text.c_str());
    for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << "written past the target at " << i;
    return {Wide(buffer.data()), cut};
}

Wide Repeat(const Wide& piece, size_t times) {
    Wide out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(BoundBoxText, TextsThatFitAreShownWhole) {
    const Wide cases[] = {
        u"",
        MessageTextIn(1, 1),
        Repeat(u"xxxxxxxxx ", BOX_MAX_CHARACTERS / 10),    // characters: exactly the limit
        Repeat(u"line\r\n", BOX_MAX_LINES - 1) + u"last",  // lines: exactly the limit
        Repeat(u"line\n", BOX_MAX_LINES),                  // a last line end adds no line
        // Lines of exactly the line width do not wrap, nor does a word of it get a line end.
        Repeat(Wide(BOX_LINE_WIDTH, u'w') + u"\r\n", BOX_MAX_CHARACTERS / BOX_LINE_WIDTH - 1) +
            Wide(BOX_LINE_WIDTH, u'w'),
    };
    for (const Wide& text : cases) EXPECT_EQ(Bound(text), std::make_pair(text, 0)) << Utf8(text).substr(0, 60);
}

static_assert(BOX_MAX_CHARACTERS < BOX_MAX_LINES * BOX_LINE_WIDTH, "one long line meets the characters limit first");
static_assert(BOX_MAX_CHARACTERS > BOX_MAX_LINES * BOX_LINE_WIDTH / 2, "wide characters meet the lines limit first");

TEST(BoundBoxText, LongTextsEndWithAnEllipsisWithinTheLimits) {
    const Wide ellipsis(1, (char16_t)ELLIPSIS);
    struct Case {
        const char* what;
        Wide text;
        Wide shown;
    } cases[] = {
        // A 3,000-character exception message: the box carries the long word to the second line
        // and would widen for it, so it gets a line end every BOX_LINE_WIDTH columns; then the
        // characters limit (the class name and its blank are 33).
        {"one long word", u"java.lang.IllegalStateException: " + Wide(3000, u'y'),
         u"java.lang.IllegalStateException: " + Repeat(Wide(BOX_LINE_WIDTH, u'y') + u"\r\n", 13) +
             Wide(BOX_MAX_CHARACTERS - 33 - 13 * BOX_LINE_WIDTH, u'y') + ellipsis},
        // Words wrap at blanks: two words of 39 letters do not fit a line, so each takes one, and
        // the 21st goes whole, not the part of it that would have fitted the 20th line.
        {"words", Repeat(Wide(39, u'w') + u" ", 30),
         Repeat(Wide(39, u'w') + u" ", BOX_MAX_LINES - 1) + Wide(39, u'w') + ellipsis},
        // A stack trace of short lines: the lines limit; the cut line end goes.
        {"many short lines", Repeat(u"\tat a.B.c(B.java)\r\n", 50),
         Repeat(u"\tat a.B.c(B.java)\r\n", BOX_MAX_LINES - 1) + u"\tat a.B.c(B.java)" + ellipsis},
        // Japanese characters take two columns: a line holds half as many. The box breaks lines
        // between them, so they get no line ends.
        {"wide characters", Wide(BOX_LINE_WIDTH * BOX_MAX_LINES, u'\u3042'),
         Wide(BOX_LINE_WIDTH / 2 * BOX_MAX_LINES, u'\u3042') + ellipsis},
        // Blank lines count; lone CR and LF end lines too.
        {"blank lines", Repeat(u"\n", 30) + u"x", Wide() + ellipsis},
        {"lone CRs", Repeat(u"a\r", 30), Repeat(u"a\r", BOX_MAX_LINES - 1) + u"a" + ellipsis},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bound(c.text), std::make_pair(c.shown, 1))
            << c.what << ": " << Utf8(Bound(c.text).first).substr(0, 80);
}

TEST(BoundBoxText, NeverCutsASurrogatePair) {
    // Each pair is one character of two columns: the limit falls between pairs.
    Wide pairs = Repeat(u"\U0001F600", BOX_MAX_CHARACTERS + 10);
    auto shown = Bound(pairs);
    EXPECT_EQ(shown.second, 1);
    Wide kept = shown.first.substr(0, shown.first.size() - 1);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, pairs.substr(0, kept.size()));
    EXPECT_EQ(shown.first.back(), (char16_t)ELLIPSIS);
    // A target too small for what the limits allow is cut the same way, the ellipsis within it.
    EXPECT_EQ(Bound(pairs, 6), std::make_pair(Wide(u"\U0001F600\U0001F600\u2026"), 1));
}

}  // namespace
