#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "runtime/runtime.h"

// What the cursor gives for the file's bytes: "LINE:option" per option, "NOT_UTF8:LINE" or
// "TOO_LONG:LINE" for a refused line (the walk ends there).
static std::vector<std::string> Lines(const std::string& file) {
    OptionLines lines;
    BeginOptionLines(&lines, (const unsigned char*)file.data(), file.size());
    std::vector<std::string> seen;
    for (;;) {
        const char* option = nullptr;
        size_t length = 0;
        int result = NextOptionLine(&lines, &option, &length);
        if (result == OPTION_LINES_END) return seen;
        if (result == OPTION_LINE_NOT_UTF8) return seen.push_back("NOT_UTF8:" + std::to_string(lines.line)), seen;
        if (result == OPTION_LINE_TOO_LONG) return seen.push_back("TOO_LONG:" + std::to_string(lines.line)), seen;
        seen.push_back(std::to_string(lines.line) + ":" + std::string(option, length));
    }
}

TEST(VmOptionsFile, OneOptionPerLineAsTyped) {
    typedef std::vector<std::string> Seen;
    static const struct {
        const char* what;
        std::string file;
        Seen seen;
    } cases[] = {
        {"LF", "-Xmx1g\n-Da=b\n", {"1:-Xmx1g", "2:-Da=b"}},
        {"CRLF, no end of line at the end", "-Xmx1g\r\n-Da=b", {"1:-Xmx1g", "2:-Da=b"}},
        {"byte-order mark", "\xEF\xBB\xBF-Xmx1g\n", {"1:-Xmx1g"}},
        {"a mark later is a character of its line", "-Da\n\xEF\xBB\xBF-Db\n", {"1:-Da", "2:\xEF\xBB\xBF-Db"}},
        {"blanks inside kept, around taken", "  -Dtitle=My  App\t \r\n", {"1:-Dtitle=My  App"}},
        {"comments and blank lines",
         "# heap\n\n   \n\t# indented\n-Xmx2g # not a comment\n\r\n",
         {"5:-Xmx2g # not a comment"}},
        {"empty file", "", {}},
        {"CR alone is no line end", "-Da\r-Db\n", {"1:-Da\r-Db"}},
        {"UTF-8 text",
         "-Dname=Gr\xC3\xB6\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n",
         {"1:-Dname=Gr\xC3\xB6\xC3\x9F"
          "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"}},
        {"code page 1252 byte",
         "-Da\n-Dname=Gr\xF6\xDF"
         "e\n",
         {"1:-Da", "NOT_UTF8:2"}},
        {"overlong slash", "-D\xC0\xAF\n", {"NOT_UTF8:1"}},
        {"surrogate", "-D\xED\xA0\x80\n", {"NOT_UTF8:1"}},
        {"above U+10FFFF", "-D\xF4\x90\x80\x80\n", {"NOT_UTF8:1"}},
        {"cut character at the end", "-D\xE6\x97", {"NOT_UTF8:1"}},
        {"NUL inside", std::string("-Da\0b\n", 6), {"NOT_UTF8:1"}},
        {"UTF-16 file", std::string("\xFF\xFE-\0X\0\n\0", 8), {"NOT_UTF8:1"}},
        {"a line of the limit",
         "#\n" + std::string(VM_OPTION_LIMIT, 'x') + "\n",
         {"2:" + std::string(VM_OPTION_LIMIT, 'x')}},
        {"a line past it", "-Da\n" + std::string(VM_OPTION_LIMIT + 1, 'x') + "\n", {"1:-Da", "TOO_LONG:2"}},
        {"blanks do not count",
         "  " + std::string(VM_OPTION_LIMIT, 'x') + "  \r\n",
         {"1:" + std::string(VM_OPTION_LIMIT, 'x')}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.seen, Lines(c.file)) << c.what;
    OptionLines none;
    BeginOptionLines(&none, nullptr, 0);
    const char* option;
    size_t length;
    EXPECT_EQ(OPTION_LINES_END, NextOptionLine(&none, &option, &length));
}

static const char* LookUp(const char* name, size_t length, void* context) {
    auto* known = (std::map<std::string, std::string>*)context;
    auto found = known->find(std::string(name, length));
    return found == known->end() ? nullptr : found->second.c_str();
}

static std::string Expanded(const char* text, size_t capacity = 256, int* fits = nullptr) {
    std::map<std::string, std::string> known = {
        {"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"}, {"EXEDIR", "D:\\App"}, {"P", "50%"}, {"EMPTY", ""}};
    std::vector<char> target(capacity + 1, '#');
    int result = ExpandVariables(text, target.data(), capacity, LookUp, &known);
    if (fits) *fits = result;
    EXPECT_EQ('#', target[capacity]) << "written past the capacity for " << text;
    return target.data();
}

TEST(Variables, ExpandAsWindowsDoes) {
    static const struct {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"-Dapp.data=%LOCALAPPDATA%\\App", "-Dapp.data=C:\\Users\\me\\AppData\\Local\\App"},
        {"-Dplugins=%EXEDIR%\\plugins", "-Dplugins=D:\\App\\plugins"},
        {"%EXEDIR%%EXEDIR%", "D:\\AppD:\\App"},
        {"-Dratio=100%%", "-Dratio=100%"},
        {"%%EXEDIR%%", "%EXEDIR%"},
        {"-Dx=%NOPE%\\y", "-Dx=%NOPE%\\y"},
        {"%NOPE%EXEDIR%", "%NOPE%EXEDIR%"},
        {"-Dx=%EMPTY%.", "-Dx=."},
        {"-Dx=%P%%P%", "-Dx=50%50%"},  // a value is not expanded again
        {"-Dx=50% off", "-Dx=50% off"},
        {"%", "%"},
        {"", ""},
        {"no variables", "no variables"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expanded, Expanded(c.text)) << c.text;
}

TEST(Variables, AResultThatDoesNotFitIsRefused) {
    int fits = 1;
    std::string whole = Expanded("-Dp=%EXEDIR%", 12, &fits);
    EXPECT_EQ(1, fits);
    EXPECT_EQ("-Dp=D:\\App", whole);
    for (const char* text : {"-Dp=%EXEDIR%\\x", "-Dpath=%EXEDIR%", "-Dratio=100%%%%", "0123456789ab"}) {
        Expanded(text, 12, &fits);
        EXPECT_EQ(0, fits) << text;
    }
}

TEST(DisplayScaling, AsTheRuntimesToolkitChoosesIt) {
    typedef std::vector<const char*> Options;
    static const struct {
        uint32_t java;
        Options options;
        int scale;
    } cases[] = {
        {8, {}, DISPLAY_SCALE_SYSTEM},
        {0, {"-Xmx1g"}, DISPLAY_SCALE_SYSTEM},  // no release file: what every toolkit accepts
        {9, {}, DISPLAY_SCALE_PER_DISPLAY},
        {25, {"-Dsun.java2d.dpiaware=true"}, DISPLAY_SCALE_PER_DISPLAY},
        {17, {"-Dsun.java2d.dpiaware=false"}, DISPLAY_SCALE_UNAWARE},
        {8, {"-Dsun.java2d.dpiaware=FALSE", "-Dsun.java2d.dpiaware=True"}, DISPLAY_SCALE_SYSTEM},
        {21, {"-Dsun.java2d.dpiaware=true", "-Dsun.java2d.dpiaware=no"}, DISPLAY_SCALE_UNAWARE},
        {8, {"-Dsun.java2d.dpiawareness=false"}, DISPLAY_SCALE_SYSTEM},
        {17, {"-Dsun.java2d.dpiaware"}, DISPLAY_SCALE_PER_DISPLAY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.scale, DisplayScalingFor(c.java, (char* const*)c.options.data(), (int)c.options.size()))
            << "Java " << c.java << ", " << (c.options.empty() ? "no options" : c.options.back());
}
