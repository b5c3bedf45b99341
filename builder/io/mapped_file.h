// A whole input file mapped read-only into memory, so that large JARs are read in place instead
// of being copied, and pages that are not needed are never read from disk. An input may change
// while it is mapped (a build tool still writing it, a file on a network share): a page of it that
// is gone when read (the file was cut short) reads as zeros instead of ending the process, and
// every such change, or one in the file's size, time of change or identity, is told apart from
// damage by InputChangedMessage.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel {

struct MappedFileWatch;

class MappedFile {
  public:
    // Maps the file read-only; fails with the path and the system's reason when it cannot be
    // opened or mapped, or when it is a folder. An empty file maps to an empty view.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // The pages of the mapping are counted by the reads that will need them, so that each page is
    // dropped from this process's memory as soon as its last read is done (it is read again from
    // the file if touched later). CountUse notes one future read of [offset, offset + length);
    // DropUnused then drops every page read so far (reading the directory and the local headers
    // brings in nearly the whole file, the system mapping pages around each one touched), also
    // those later reads need, which read them again from the file; Release marks one read done,
    // from any thread.
    // None of them fails; on systems without the means they do nothing.
    void CountUse(size_t offset, size_t length);
    void DropUnused();
    void Release(size_t offset, size_t length) const;
    // True when the file changed since it was mapped: a page was gone when read, or its size, time
    // of change or identity now differ. Never fails.
    bool Changed() const;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    MappedFileWatch* watch_ = nullptr;  // what the handler of reads past a cut-short file knows of it
    uint64_t identity_[5] = {};         // device, file number, size, times of modification and change
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;                        // what the system gave, released by the destructor
    size_t page_ = 4096, systemPage_ = 4096;         // page_: the run of bytes counted as one
    std::unique_ptr<std::atomic<uint32_t>[]> uses_;  // reads still to come, per page
    void Drop(size_t firstPage, size_t endPage) const;
};

// "PATH changed while it was read" for the first input mapped during this run that changed
// (Changed), whether still mapped or released already; empty when none did. A build checks it
// before writing its output, and the command puts it in place of any failure it ends with, since
// damage read from a changing file says nothing about the file.
std::string InputChangedMessage();

}  // namespace quorvel
