// The forwarded command line: joining, writing into and reading out of the block's text area,
// and cutting the received text back into the arguments that main receives.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "instance/instance.h"

namespace {

std::vector<std::string> Pieces(char* text) {
    int count = -1;
    char** pieces = SplitForwardedText(text, &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(pieces[i]);
    if (count == 0) EXPECT_EQ(nullptr, pieces);
    MemFree(pieces);
    return result;
}

// Joins the arguments, passes the text through a block's text area and splits it again: what a
// serving instance receives from a forwarding start.
std::vector<std::string> RoundTrip(std::vector<std::string> arguments, std::string* joined) {
    std::vector<char*> vector;
    for (auto& a : arguments) vector.push_back(&a[0]);
    vector.push_back(nullptr);
    char* text = JoinArguments((int)arguments.size(), vector.data());
    *joined = text;
    char area[QV_FORWARD_TEXT_CAPACITY];
    memset(area, 'x', sizeof area);
    EXPECT_EQ(1, WriteForwardText(area, text));
    MemFree(text);
    char* copy = CopyForwardedText(area);
    std::vector<std::string> pieces = Pieces(copy);
    MemFree(copy);
    return pieces;
}

struct ForwardCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* joined;
    std::vector<std::string> received;  // program name first
};

TEST(ForwardText, ArgumentsSurviveTheBlock) {
    const std::vector<ForwardCase> cases = {
        {"program and two arguments", {"prog", "a", "b"}, "prog\na\nb\n", {"prog", "a", "b"}},
        {"program only", {"C:\\Apps\\Viewer.exe"}, "C:\\Apps\\Viewer.exe\n", {"C:\\Apps\\Viewer.exe"}},
        {"empty argument keeps its place", {"prog", "", "b"}, "prog\n\nb\n", {"prog", "", "b"}},
        {"empty program name and argument", {"", ""}, "\n\n", {"", ""}},
        {"line feed inside an argument", {"prog", "one\ntwo", "z"}, "prog\none\ntwo\nz\n", {"prog", "one", "two", "z"}},
        {"code page bytes pass unchanged", {"prog", "\x83\x65\x83\x58\x83\x67"}, "prog\n\x83\x65\x83\x58\x83\x67\n",
         {"prog", "\x83\x65\x83\x58\x83\x67"}},
    };
    for (const auto& c : cases) {
        std::string joined;
        EXPECT_EQ(c.received, RoundTrip(c.arguments, &joined)) << c.what;
        EXPECT_EQ(c.joined, joined) << c.what;
    }
}

TEST(ForwardText, JoinAllocatesExactlyAndTakesNullAsEmpty) {
    char* vector[] = {(char*)"prog", nullptr, (char*)"b", nullptr};
    char* text = JoinArguments(3, vector);
    EXPECT_STREQ("prog\n\nb\n", text);
    MemFree(text);
    text = JoinArguments(0, vector);
    EXPECT_STREQ("", text);
    MemFree(text);
}

struct SplitCase {
    const char* what;
    const char* text;
    std::vector<std::string> pieces;
};

TEST(ForwardText, SplitTakesOnlyWhatALineFeedEnds) {
    const std::vector<SplitCase> cases = {
        {"no line feed delivers nothing", "prog", {}},
        {"empty text delivers nothing", "", {}},
        {"text after the last line feed is dropped", "prog\na\nrest", {"prog", "a"}},
        {"line feeds only", "\n\n\n", {"", "", ""}},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.pieces, Pieces(&text[0])) << c.what;
    }
    int count = -1;
    EXPECT_EQ(nullptr, SplitForwardedText(nullptr, &count));
    EXPECT_EQ(0, count);
}

TEST(ForwardText, TextFillingTheAreaFitsOneMoreByteDoesNot) {
    char block[QV_FORWARD_BLOCK_SIZE + 16];
    memset(block, '#', sizeof block);
    char* area = block + QV_FORWARD_TEXT_OFFSET;
    std::string longest(QV_FORWARD_TEXT_CAPACITY - 1, 'a');
    longest.back() = '\n';
    EXPECT_EQ(1, WriteForwardText(area, longest.c_str()));
    EXPECT_EQ(0, area[QV_FORWARD_TEXT_CAPACITY - 1]);
    EXPECT_EQ('#', block[QV_FORWARD_BLOCK_SIZE]);
    char* copy = CopyForwardedText(area);
    EXPECT_EQ(longest, copy);
    MemFree(copy);

    // One byte more: nothing at all is written, so no cut command line is ever forwarded.
    std::string tooLong(QV_FORWARD_TEXT_CAPACITY, 'b');
    memset(block, '#', sizeof block);
    EXPECT_EQ(0, WriteForwardText(area, tooLong.c_str()));
    for (size_t i = 0; i < sizeof block; ++i) ASSERT_EQ('#', block[i]) << i;
}

TEST(ForwardText, UnterminatedAreaIsReadNoFurtherThanItsEnd) {
    // The area sits at the end of a larger buffer whose following bytes must never be taken.
    std::vector<char> memory(QV_FORWARD_TEXT_CAPACITY + 64, '\n');
    char* area = memory.data();
    memset(area, 'q', QV_FORWARD_TEXT_CAPACITY);
    area[3] = '\n';
    char* copy = CopyForwardedText(area);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ((size_t)QV_FORWARD_TEXT_CAPACITY, strlen(copy));
    EXPECT_EQ((std::vector<std::string>{"qqq"}), Pieces(copy));
    MemFree(copy);
}

}  // namespace
