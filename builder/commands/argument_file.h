// Argument files: "@FILE" among the command's arguments stands for the arguments FILE holds,
// split the way the JDK's own tools split their @files.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Splits the text of an argument file into arguments:
//  - spaces, tabs, line ends and form feeds separate arguments;
//  - '#' where an argument would begin comments out the rest of the line;
//  - a part in single or double quotes keeps its spaces and may stand next to unquoted text
//    (-Dname="a b" is one argument); a quote left open ends with its line;
//  - inside quotes a backslash escapes: \n \r \t \f are those control characters, a backslash
//    at the line's end joins the next line with its leading blanks removed, and any other
//    character stands for itself; outside quotes a backslash is an ordinary character, so
//    Windows paths need no doubling.
// Never fails.
std::vector<std::string> SplitArgumentFileText(const std::string& text);

// Replaces every argument "@FILE" by the arguments in FILE (UTF-8, an initial byte-order mark
// skipped; relative paths inside stay relative to the current folder). Arguments that come out
// of a file are taken as they are: an "@" inside a file names no further file. Throws a
// bad-input Failure naming the file when it cannot be read.
std::vector<std::string> ExpandArgumentFiles(const std::vector<std::string>& args);

}  // namespace quorvel
