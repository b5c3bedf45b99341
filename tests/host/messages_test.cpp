// The message table byte for byte (the Japanese texts converted from their UTF-8 wording to code
// page 932 by iconv, independently of the escapes in the launcher), the language choice and the
// bounded formatting of a message's argument.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>
#include <string>
#include "messages.h"

namespace {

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
    {EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8, "Line %s is not UTF-8 text.", "%s 行目はUTF-8のテキストではありません。"},
    {EXPLAIN_VM_OPTIONS_LINE_NOT_IN_CODE_PAGE,
     "Line %s holds characters that this system's code page for programs without Unicode cannot spell.",
     "%s 行目には、このシステムのUnicode非対応プログラム用のコードページで表せない文字があります。"},
    {EXPLAIN_VM_OPTIONS_LINE_TOO_LONG,
     "Line %s is longer than the 32767 bytes a VM option may have, its variables expanded.",
     "%s 行目は、変数を展開すると、VMオプションの上限の32767バイトを超えます。"},
    {EXPLAIN_VM_OPTIONS_LINE_TOO_MANY, "Line %s goes past the 64 VM options that can be passed.",
     "%s 行目で、渡せるVMオプションの上限の64個を超えます。"},
    {EXPLAIN_VM_OPTION_TOO_LONG,
     "A VM option of this program is longer than the 32767 bytes a VM option may have, its variables expanded.",
     "このプログラムのVMオプションは、変数を展開すると、上限の32767バイトを超えます。"},
    // A folder the VM would split, with no short name to pass instead.
    {ERROR_FOLDER_SEMICOLON,
     "This program cannot start from %s: Java would split the folder's name at its semicolon (;). Move the program "
     "to another folder.",
     "このプログラムは %s からは起動できません。Javaはフォルダー名をセミコロン (;) "
     "の位置で分けてしまいます。プログラムを別のフォルダーに移動してください。"},
};

std::string ToCodePage932(const char* utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    EXPECT_NE(converter, (iconv_t)-1);
    std::string input(utf8);
    std::string output(input.size() * 2 + 8, '\0');
    char* in = &input[0];
    size_t inLeft = input.size();
    char* out = &output[0];
    size_t outLeft = output.size();
    size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    EXPECT_NE(converted, (size_t)-1) << utf8;
    output.resize(output.size() - outLeft);
    return output;
}

TEST(Messages, EveryTextByteForByteInBothLanguages) {
    for (const Wording& w : Wordings) {
        ASSERT_NE(MessageTextIn(0, w.code), nullptr) << w.code;
        ASSERT_NE(MessageTextIn(1, w.code), nullptr) << w.code;
        EXPECT_EQ(std::string(MessageTextIn(0, w.code)), w.english) << "code " << w.code;
        EXPECT_EQ(std::string(MessageTextIn(1, w.code)), ToCodePage932(w.japaneseUtf8)) << "code " << w.code;
    }
}

TEST(Messages, ExactlyTheArgumentTextsTakeOnePercentS) {
    for (int language = 0; language < 2; ++language)
        for (int code = 1; code <= MESSAGE_COUNT; ++code) {
            const char* text = MessageTextIn(language, code);
            const char* first = FindText(text, "%");
            bool takesArgument = code == 8 || code == 9 || code == 10 || code == 11 || code == 13 ||
                                 code == ERROR_VM_OPTIONS_FILE || code == ERROR_FOLDER_SEMICOLON ||
                                 (code >= EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8 && code <= EXPLAIN_VM_OPTIONS_LINE_TOO_MANY);
            if (!takesArgument) {
                EXPECT_EQ(first, nullptr) << language << "/" << code;
                continue;
            }
            ASSERT_NE(first, nullptr) << language << "/" << code;
            EXPECT_EQ(first[1], 's');
            EXPECT_EQ(FindText(first + 1, "%"), nullptr) << language << "/" << code;
        }
}

TEST(Messages, NoTextOutsideTheTable) {
    const int cases[][2] = {{0, 0}, {0, MESSAGE_COUNT + 1}, {1, 0}, {1, -1}, {2, 1}, {-1, 1}};
    for (const auto& c : cases) EXPECT_EQ(MessageTextIn(c[0], c[1]), nullptr) << c[0] << "/" << c[1];
}

struct LanguageCase {
    unsigned codePage;
    const char* locale;  // null: the runtime library reported no locale
    int language;
};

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
        std::string name = c.locale ? c.locale : "";
        EXPECT_EQ(ChooseLanguageFrom(c.codePage, c.locale ? &name[0] : nullptr), c.language)
            << c.codePage << " " << (c.locale ? c.locale : "(null)");
    }
}

TEST(ChooseLanguage, LowerCasesTheLocaleNameInPlace) {
    char name[] = "Japanese_Japan.932";
    ChooseLanguageFrom(0, name);
    EXPECT_STREQ(name, "japanese_japan.932");
}

TEST(FormatMessage, ArgumentInPlaceOfPercentS) {
    char buffer[MESSAGE_CAPACITY];
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, MessageTextIn(0, 8), "Java 5.0", nullptr), 1);
    EXPECT_STREQ(buffer, "Java Java 5.0 or higher is required to run this program.");
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, "Class not found: %s", nullptr, nullptr), 1);
    EXPECT_STREQ(buffer, "Class not found: ");
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, "%s %s", "a%sb", nullptr), 1);
    EXPECT_STREQ(buffer, "a%sb %s");  // one argument only; the argument is not a format
}

TEST(FormatMessage, LongArgumentIsCutAndTheWordsStayWhole) {
    std::string longText(1000, 'x');
    char buffer[MESSAGE_CAPACITY + 16];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FormatMessageText(buffer, MESSAGE_CAPACITY, MessageTextIn(0, 8), longText.c_str(), nullptr), 0);
    std::string result(buffer);
    EXPECT_EQ(result.size(), (size_t)MESSAGE_CAPACITY - 1);
    EXPECT_EQ(result.substr(0, 5), "Java ");
    const std::string tail = " or higher is required to run this program.";
    EXPECT_EQ(result.substr(result.size() - tail.size()), tail);
    for (size_t i = MESSAGE_CAPACITY; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');  // nothing past the buffer

    // An argument that fits exactly is not cut.
    std::string fits(MESSAGE_CAPACITY - 1 - (strlen("Class not found: ")), 'y');
    EXPECT_EQ(FormatMessageText(buffer, MESSAGE_CAPACITY, "Class not found: %s", fits.c_str(), nullptr), 1);
    EXPECT_EQ(strlen(buffer), (size_t)MESSAGE_CAPACITY - 1);
}

TEST(FormatMessage, FormatLongerThanTheBufferIsCutAtTheCapacity) {
    char buffer[8];
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, "abcd%sefghij", "Z", nullptr), 0);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, "abcdefghijkl%s", "Z", nullptr), 0);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(FormatMessageText(buffer, 0, "a%s", "b", nullptr), 0);
}

int IsCodePage932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

TEST(FormatMessage, CutKeepsWholeDoubleByteCharacters) {
    const std::string japanese = ToCodePage932("あいう");  // three two-byte characters
    char buffer[16];
    // "A %s." in 16 bytes leaves room for 12: all six bytes fit. In 9 bytes it leaves room for 5:
    // 4 bytes (two characters) are taken, never a lone lead byte.
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, "A %s.", japanese.c_str(), IsCodePage932LeadByte), 1);
    EXPECT_EQ(std::string(buffer), "A " + japanese + ".");
    char small[9];
    EXPECT_EQ(FormatMessageText(small, sizeof small, "A %s.", japanese.c_str(), IsCodePage932LeadByte), 0);
    EXPECT_EQ(std::string(small), "A " + japanese.substr(0, 4) + ".");
    // Without the rule the cut is at the byte.
    EXPECT_EQ(FormatMessageText(small, sizeof small, "A %s.", japanese.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(small), "A " + japanese.substr(0, 5) + ".");
}

}  // namespace
