/*
 * Exercises NextVmArg, which cuts an option text in place and remembers its position between
 * calls. ResetVmArgs therefore has to come before each new text, or a position left by an earlier
 * test would be used.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime/runtime.h"

// Every option that NextVmArg gives for the text, until it gives none.
static std::vector<std::string> Cut(const char* source) {
    ResetVmArgs();
    std::vector<std::string> options;
    std::string text = source ? source : "";
    char* buffer = source ? &text[0] : nullptr;
    // The limit of 100 ends the test if NextVmArg never gives null. Options are copied into
    // strings because they point into the local text.
    for (char* option = NextVmArg(buffer); option && options.size() < 100; option = NextVmArg(buffer))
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

// While options remain, the argument of a later call is ignored: "-b" comes from the first text
// although the second is passed.
TEST(VmArgs, OnlyTheFirstTextCountsUntilItIsUsedUp) {
    ResetVmArgs();
    char first[] = "-a -b";
    char second[] = "-x";
    EXPECT_STREQ("-a", NextVmArg(first));
    EXPECT_STREQ("-b", NextVmArg(second));
    EXPECT_EQ(nullptr, NextVmArg(second));
    EXPECT_STREQ("-x", NextVmArg(second));  // the positions were forgotten with the last none
    EXPECT_EQ(nullptr, NextVmArg(second));
}

TEST(VmArgs, CutsInPlace) {
    ResetVmArgs();
    char text[] = "-a -b";
    char* a = NextVmArg(text);
    char* b = NextVmArg(text);
    EXPECT_EQ(text, a);
    // The space at index 2 became the NUL that ends "-a", so "-b" starts at index 3.
    EXPECT_EQ(text + 3, b);
    EXPECT_EQ(0, text[2]);
}
