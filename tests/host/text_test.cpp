/*
 * Checks that the bounded copy and append keep a terminated prefix and return 0 on a cut, and that
 * the search, cut and case helpers treat ASCII text as expected.
 */
#include <gtest/gtest.h>
#include <string.h>
#include "text.h"

TEST(Text, CopyAndAppendCutAtCapacity) {
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(1, CopyText(buffer, sizeof buffer, "abc"));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(1, AppendText(buffer, sizeof buffer, "defg"));
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0, AppendText(buffer, sizeof buffer, "h"));
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0, CopyText(buffer, sizeof buffer, "0123456789"));
    EXPECT_STREQ("0123456", buffer);
}

TEST(Text, UnterminatedTargetIsTerminatedNotOverrun) {
    // There is no NUL within the capacity, so the last byte is given up for one.
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(0, AppendText(buffer, sizeof buffer, "e"));
    EXPECT_STREQ("abc", buffer);
}

TEST(Text, SearchHelpers) {
    char path[] = "D:\\Apps\\Tool\\Tool.exe";
    EXPECT_STREQ("\\Tool.exe", FindLastChar(path, '\\'));
    EXPECT_EQ(nullptr, FindLastChar(path, '/'));
    EXPECT_EQ(1, CutAtLastChar(path, '\\'));
    EXPECT_STREQ("D:\\Apps\\Tool", path);
    EXPECT_EQ(0, CutAtLastChar(path, '/'));
    EXPECT_STREQ("D:\\Apps\\Tool", path);
    // FindText matches inside a word: "SHARE" is found in "NOSHARE", and the rest of the text from
    // there is returned.
    EXPECT_STREQ("SHARE,NOLOG", FindText("NOSHARE,NOLOG", "SHARE"));
    EXPECT_EQ(nullptr, FindText("NOLOG", "SINGLE"));
    EXPECT_TRUE(EqualsIgnoreCase("\\BIN", "\\bin"));
    EXPECT_FALSE(EqualsIgnoreCase("\\bin", "\\bi"));
    char flags[] = "nolog,single";
    UpperCaseAscii(flags);
    EXPECT_STREQ("NOLOG,SINGLE", flags);
}
