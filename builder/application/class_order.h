// The order in which an application loads its classes, recorded from a real run, for the payload's
// layout: the classes it names lie first in the data stream, in that order, so that a start that
// loads them as recorded reads forward through its blocks.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The entry name ("org/example/Main.class") that one line of a class order file names, or empty
// when it names none. A line is a line of a class loading log (`java -Xlog:class+load` or
// `-verbose:class` of Java 9 and later, "[0.07s][info][class,load] org.example.Main source: ...";
// `-verbose:class` of Java 8, "[Loaded org.example.Main from ...]"), or a class name (dotted, or
// with slashes, with or without ".class"). Blank lines and lines beginning with '#' name none.
std::string ClassOrderEntry(const std::string& line);

// The entry names that the file's lines name, in its order, each once. Fails naming the file
// when it cannot be read.
std::vector<std::string> ReadClassOrder(const std::string& path);

}  // namespace quorvel
