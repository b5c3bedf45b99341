// The application as a class path: the JARs and class folders given on the command line, in
// order, each followed by what its manifest's Class-Path names (relative to that JAR, depth
// first, as java orders them). Every element is opened, listed and checked before anything is
// written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mapped_file.h"
#include "zip_reader.h"

namespace quorvel {

struct ClassPathJar {
    std::string name;  // as the payload records it: relative to the main JAR's folder where it lies under it
    std::string what;  // how messages name it
    std::filesystem::path path;
    bool folder = false;
    std::unique_ptr<MappedFile> file;          // a JAR's bytes
    std::vector<ZipItem> entries;              // in the JAR's directory order (folders: sorted by name)
    std::vector<std::filesystem::path> files;  // a folder's file of each entry
    int manifest = -1;                         // entry index of META-INF/MANIFEST.MF
    std::string manifestText;
    bool multiRelease = false;
    uint64_t versions = 0;  // bit K: something under META-INF/versions/K/
};

struct ClassPath {
    std::vector<ClassPathJar> jars;  // class path order; jars[0] is the main JAR
};

// Opens every element and follows every Class-Path. Warnings (a missing Class-Path element, a
// name that is not a local file, a JAR reached again, an entry named twice in one JAR) go to
// stderr, each naming the JAR. Fails, naming the JAR, when an element named on the command line
// is missing or named twice, when a JAR is damaged, when an entry name is not UTF-8, when a
// multi-release JAR has a malformed META-INF/versions folder, or when the application is larger
// than one payload can carry.
ClassPath ReadClassPath(const std::vector<std::string>& elements);

// Reads one entry's bytes in order, in pieces: a JAR entry through EntryReader, a folder's file
// from disk. Fails, naming the element and the entry, when the data is damaged or the file has
// changed since it was listed.
class EntrySource {
  public:
    virtual ~EntrySource() = default;
    virtual void Read(uint8_t* out, size_t n) = 0;
    virtual void Finish() = 0;
};
std::unique_ptr<EntrySource> OpenEntry(const ClassPathJar& jar, size_t entry);

// Reads one whole entry into out (its size in bytes).
void ReadWholeEntry(const ClassPathJar& jar, size_t entry, uint8_t* out);

}  // namespace quorvel
