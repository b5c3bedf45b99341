// The forwarded command line: the arguments written into the block's fields and read back out of
// a copy of the block as the serving instance receives them, and the checks that keep a block
// written by any other process from being read past its text area or taken as arguments.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "instance/instance.h"

namespace {

using Units = std::u16string;

std::vector<Units> Read(const std::vector<unsigned char>& block) {
    int count = -1;
    uint16_t** table = ReadForwardArguments(block.data(), &count);
    std::vector<Units> result;
    for (int i = 0; i < count; ++i) result.emplace_back((const char16_t*)table[i]);
    if (!table) EXPECT_EQ(0, count);
    MemFree(table);
    return result;
}

// Writes the arguments into a block that held other bytes: what a serving instance reads.
std::vector<Units> RoundTrip(const std::vector<Units>& arguments, int* written) {
    std::vector<const uint16_t*> vector;
    for (const Units& a : arguments) vector.push_back((const uint16_t*)a.c_str());
    std::vector<unsigned char> block(QV_FORWARD_BLOCK_SIZE, 0xA5);
    *written = WriteForwardArguments(block.data(), (int)vector.size(), vector.data());
    return Read(block);
}

struct ForwardCase {
    const char* what;
    std::vector<Units> arguments;  // program name first
};

TEST(ForwardArguments, SurviveTheBlockAsTyped) {
    const std::vector<ForwardCase> cases = {
        {"program and two arguments", {u"prog", u"a", u"b"}},
        {"program only", {u"C:\\Apps\\Viewer.exe"}},
        {"empty arguments keep their places", {u"prog", u"", u"b", u""}},
        {"empty program name and argument", {u"", u""}},
        {"a line feed stays inside its argument", {u"prog", u"one\ntwo", u"\n", u"z"}},
        {"characters no ANSI code page spells", {u"prog", u"\u65E5\u672C\u8A9E.txt", u"\U0001F600"}},
        {"spaces and quotes as typed", {u"prog", u"sp ace", u"\"quoted\""}},
    };
    for (const auto& c : cases) {
        int written = 0;
        EXPECT_EQ(c.arguments, RoundTrip(c.arguments, &written)) << c.what;
        EXPECT_EQ(1, written) << c.what;
    }
}

TEST(ForwardArguments, NullArgumentIsEmptyAndNoCountIsNothing) {
    const uint16_t prog[] = {'p', 0};
    const uint16_t* vector[] = {prog, nullptr, prog};
    std::vector<unsigned char> block(QV_FORWARD_BLOCK_SIZE, 0);
    ASSERT_EQ(1, WriteForwardArguments(block.data(), 3, vector));
    EXPECT_EQ((std::vector<Units>{u"p", u"", u"p"}), Read(block));
    std::vector<unsigned char> untouched(QV_FORWARD_BLOCK_SIZE, 0x5A), copy = untouched;
    EXPECT_EQ(0, WriteForwardArguments(copy.data(), 0, vector));
    EXPECT_EQ(untouched, copy);
}

TEST(ForwardArguments, ArgumentsFillingTheAreaFitOneUnitMoreDoesNot) {
    // Program name and one argument with their two zero units fill the text area exactly.
    Units longest(QV_FORWARD_TEXT_CAPACITY / 2 - 3, u'a');
    int written = 0;
    EXPECT_EQ((std::vector<Units>{u"p", longest}), RoundTrip({u"p", longest}, &written));
    EXPECT_EQ(1, written);

    // One unit more: nothing at all is written, so no cut command line is ever forwarded.
    Units tooLong = longest + u"b";
    const uint16_t* vector[] = {(const uint16_t*)u"p", (const uint16_t*)tooLong.c_str()};
    std::vector<unsigned char> block(QV_FORWARD_BLOCK_SIZE + 16, '#'), before = block;
    EXPECT_EQ(0, WriteForwardArguments(block.data(), 2, vector));
    EXPECT_EQ(before, block);
}

struct BlockCase {
    const char* what;
    uint32_t count, length;
    std::vector<uint16_t> units;  // from the text's start; the rest of the area holds 'x' units
};

TEST(ForwardArguments, BlockThatDescribesNoArgumentsIsRefused) {
    const uint32_t most = QV_FORWARD_TEXT_CAPACITY / 2;
    const std::vector<BlockCase> cases = {
        {"no arguments", 0, 0, {}},
        {"a count without the units", 1, 0, {}},
        {"a length past the text area", 1, most + 1, {}},
        {"a length far past the block", 1, 0xFFFFFFFFu, {}},
        {"more zero units than the count", 1, 4, {'a', 0, 'b', 0}},
        {"fewer zero units than the count", 3, 4, {'a', 0, 'b', 0}},
        {"a last unit that is not zero", 1, 2, {0, 'a'}},
        {"a huge count", 0x7FFFFFFFu, 2, {0, 0}},
        {"a whole area with no zero", 1, most, {}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> block(QV_FORWARD_BLOCK_SIZE, 0);
        for (size_t i = QV_FORWARD_TEXT_OFFSET; i + 1 < block.size(); i += 2) block[i] = 'x';
        WriteLittleEndian32(block.data() + QV_FORWARD_COUNT_OFFSET, c.count);
        WriteLittleEndian32(block.data() + QV_FORWARD_LENGTH_OFFSET, c.length);
        for (size_t i = 0; i < c.units.size(); ++i) {
            block[QV_FORWARD_TEXT_OFFSET + 2 * i] = (unsigned char)c.units[i];
            block[QV_FORWARD_TEXT_OFFSET + 2 * i + 1] = (unsigned char)(c.units[i] >> 8);
        }
        EXPECT_EQ(std::vector<Units>{}, Read(block)) << c.what;
    }
}

TEST(ForwardArguments, LastUnitOfTheAreaEndsTheArguments) {
    const uint32_t most = QV_FORWARD_TEXT_CAPACITY / 2;
    std::vector<unsigned char> block(QV_FORWARD_BLOCK_SIZE, 0);
    for (uint32_t i = 0; i + 1 < most; ++i) block[QV_FORWARD_TEXT_OFFSET + 2 * i] = 'q';
    WriteLittleEndian32(block.data() + QV_FORWARD_COUNT_OFFSET, 1);
    WriteLittleEndian32(block.data() + QV_FORWARD_LENGTH_OFFSET, most);
    EXPECT_EQ(std::vector<Units>{Units(most - 1, u'q')}, Read(block));
}

}  // namespace
