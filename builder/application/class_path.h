// The application as a class path: the JARs and class folders given on the command line, in
// order, each followed by what its manifest's Class-Path names (relative to that JAR, depth
// first, as java orders them). Every element is opened, listed and checked before anything is
// written.
#pragma once

#include <string>
#include <vector>

#include "formats/jar_entries.h"

namespace quorvel {

// Opens every element and follows every Class-Path. Warnings (a missing Class-Path element, a
// name that is not a local file, a JAR reached again, an entry named twice in one JAR) go to
// stderr, each naming the JAR. Fails, naming the JAR, when an element named on the command line
// is missing or named twice, when a JAR is damaged, when an entry name is not UTF-8, when a
// multi-release JAR has a malformed META-INF/versions folder, or when the application is larger
// than one payload can carry. A large JAR's directory is read on up to `threads` threads (0: one
// per core).
ClassPath ReadClassPath(const std::vector<std::string>& elements, unsigned threads = 0);

}  // namespace quorvel
