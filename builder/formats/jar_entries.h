// The JARs and class folders of a class path as they are read: each element's entries, listed
// and checked, and the reading of one entry's bytes from the mapped JAR or the folder's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/zip_reader.h"
#include "io/mapped_file.h"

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
    uint64_t versions = 0;    // bit K: something under META-INF/versions/K/
    bool asFile = false;      // written to the user's cache as a JAR file at start (--class-path-files)
    bool byManifest = false;  // reached through a manifest's Class-Path, not named on the command line
};

struct ClassPath {
    std::vector<ClassPathJar> jars;  // class path order; jars[0] is the main JAR
};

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
