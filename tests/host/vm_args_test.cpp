#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime/runtime.h"

// Every option that NextVmArg gives for the text, until it gives none.
static std::vector<std::string> Cut(const char* source) {
    std::vector<std::string> options;
    std::string text = source ? source : "";
    char* cursor = source ? &text[0] : nullptr;
    for (char* option = NextVmArg(&cursor); option && options.size() < 100; option = NextVmArg(&cursor))
        options.push_back(option);
    return options;
}

TEST(VmArgs, CutsAtASpaceBeforeADash) {
    typedef std::vector<std::string> Options;
    static const struct {
        const char* text;
        Options options;
    } cases[] = {
        {"-Xms64m -Xmx512m", {"-Xms64m", "-Xmx512m"}},
        {"-Dtitle=My App -Xmx1g", {"-Dtitle=My App", "-Xmx1g"}},
        {" -Xmx1g", {"", "-Xmx1g"}},
        {"", {}},
        {"-Xmx256m -Dsun.java2d.noddraw=true", {"-Xmx256m", "-Dsun.java2d.noddraw=true"}},
        {"-a  -b", {"-a ", "-b"}},
        {"-a -", {"-a", "-"}},
        {"-Dx=a-b -Dy=c - d", {"-Dx=a-b", "-Dy=c", "- d"}},
        {"-a -b ", {"-a", "-b "}},
        {"-only", {"-only"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.options, Cut(c.text)) << c.text;
    EXPECT_TRUE(Cut(nullptr).empty());
}

TEST(VmArgs, EachCursorKeepsItsOwnPlace) {
    char first[] = "-a -b";
    char second[] = "-x";
    char* one = first;
    char* two = second;
    EXPECT_STREQ("-a", NextVmArg(&one));
    EXPECT_STREQ("-x", NextVmArg(&two));
    EXPECT_STREQ("-b", NextVmArg(&one));
    EXPECT_EQ(nullptr, NextVmArg(&two));
    EXPECT_EQ(nullptr, NextVmArg(&one));
    EXPECT_EQ(nullptr, NextVmArg(&one));  // a used-up cursor stays used up
}

TEST(VmArgs, CutsInPlace) {
    char text[] = "-a -b";
    char* cursor = text;
    char* a = NextVmArg(&cursor);
    char* b = NextVmArg(&cursor);
    EXPECT_EQ(text, a);
    EXPECT_EQ(text + 3, b);
    EXPECT_EQ(0, text[2]);
}
