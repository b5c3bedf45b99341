// Libraries that find classes and files by listing the class path (its JAR files and folders)
// instead of asking the loader for a name: inside an executable that runs from its payload they
// find nothing, and the build suggests --class-path-files for them.
#pragma once

#include <string>
#include <vector>

#include "formats/jar_entries.h"

namespace quorvel {

struct ScanningLibrary {
    std::string jar;      // how messages name the JAR that holds it
    std::string library;  // "Spring's component scanning"
    std::string how;      // what it reads and misses: "it searches only jar: and file: roots, and ..."
};

// Each library of the table that some JAR or folder of the class path holds, once per library,
// named by the first element that holds its marker class, in class path order.
std::vector<ScanningLibrary> FindScanningLibraries(const ClassPath& classPath);

}  // namespace quorvel
