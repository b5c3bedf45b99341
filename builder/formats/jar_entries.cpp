// The entries of an opened JAR or class folder, read from the mapped archive or from the
// folder's files.
#include "formats/jar_entries.h"

#include <fstream>

#include "io/failure.h"
#include "io/files.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

class ZipSource : public EntrySource {
  public:
    ZipSource(const ClassPathJar& jar, size_t entry)
        : jar_(jar), item_(jar.entries[entry]), reader_(jar.file->data(), item_, jar.what) {}
    void Read(uint8_t* out, size_t n) override { reader_.Read(out, n); }
    void Finish() override {
        reader_.Finish();
        jar_.file->Release(item_.dataOffset, static_cast<size_t>(item_.compressedSize));
    }

  private:
    const ClassPathJar& jar_;
    const ZipItem& item_;
    EntryReader reader_;
};

class FileSource : public EntrySource {
  public:
    FileSource(const ClassPathJar& jar, size_t entry)
        : path_(jar.files[entry]), left_(jar.entries[entry].size), in_(path_, std::ios::binary) {
        if (!in_) Fail("cannot read " + PathText(path_));
    }
    void Read(uint8_t* out, size_t n) override {
        if (n > left_ || !in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n))) Changed();
        left_ -= n;
    }
    void Finish() override {
        if (left_ != 0 || in_.peek() != std::char_traits<char>::eof()) Changed();
    }

  private:
    [[noreturn]] void Changed() { Fail(PathText(path_) + " changed while it was being read"); }
    fs::path path_;
    uint64_t left_;
    std::ifstream in_;
};

}  // namespace

std::unique_ptr<EntrySource> OpenEntry(const ClassPathJar& jar, size_t entry) {
    if (jar.folder) return std::make_unique<FileSource>(jar, entry);
    return std::make_unique<ZipSource>(jar, entry);
}

void ReadWholeEntry(const ClassPathJar& jar, size_t entry, uint8_t* out) {
    if (!jar.folder) {
        const ZipItem& item = jar.entries[entry];
        ExtractEntry(jar.file->data(), item, out, jar.what);
        // Read once: its pages of the mapping need not stay in memory.
        jar.file->Release(item.dataOffset, static_cast<size_t>(item.compressedSize));
        return;
    }
    FileSource source(jar, entry);
    source.Read(out, static_cast<size_t>(jar.entries[entry].size));
    source.Finish();
}

}  // namespace quorvel
