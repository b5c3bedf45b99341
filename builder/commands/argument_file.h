// Argument files: "@FILE" among the command's arguments stands for the arguments FILE holds,
// split the way the JDK's own tools split their @files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The most arguments one command takes, those of the command line and of its argument files
// together: far more than any build names (each JAR, folder and option is one argument), and few
// enough that holding them costs little.
constexpr size_t kMaxArguments = 100000;
// The largest argument file read: room for kMaxArguments arguments of several hundred bytes each.
constexpr uint64_t kMaxArgumentFileSize = uint64_t(64) << 20;

// Splits the text of an argument file into arguments:
//  - spaces, tabs, line ends and form feeds separate arguments;
//  - '#' where an argument would begin comments out the rest of the line;
//  - a part in single or double quotes keeps its spaces and may stand next to unquoted text
//    (-Dname="a b" is one argument); a quote left open ends with its line;
//  - inside quotes a backslash escapes: \n \r \t \f are those control characters, a backslash
//    at the line's end joins the next line with its leading blanks removed, and any other
//    character stands for itself; outside quotes a backslash is an ordinary character, so
//    Windows paths need no doubling.
// Stops once it has most + 1 arguments, so that a caller can tell a text holding more than it
// takes without holding them all. Never fails.
std::vector<std::string> SplitArgumentFileText(std::string_view text, size_t most);

// The arguments in the bytes of an argument file (an initial UTF-8 byte-order mark skipped), at
// most `most` of them. Throws a bad-input Failure whose text says what is wrong, to follow the
// file's name: the text is UTF-16 (a byte-order mark, or a zero byte, which no argument can
// hold), it is not UTF-8 (naming the byte and its line), or it holds more than `most` arguments
// (naming kMaxArguments).
std::vector<std::string> ArgumentFileArguments(std::string_view bytes, size_t most);

// Replaces every argument "@FILE" by the arguments in FILE (UTF-8, an initial byte-order mark
// skipped; relative paths inside stay relative to the current folder). Arguments that come out
// of a file are taken as they are: an "@" inside a file names no further file. Throws a
// bad-input Failure naming the file when it cannot be read, is larger than kMaxArgumentFileSize
// or is refused by ArgumentFileArguments, and one naming kMaxArguments when the arguments come
// to more than that; a file is refused before it is split past the limit, so memory stays a small
// multiple of the arguments taken.
std::vector<std::string> ExpandArgumentFiles(const std::vector<std::string>& args);

}  // namespace quorvel
