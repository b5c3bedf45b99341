// A whole input file mapped read-only into memory, so that large JARs are read in place instead
// of being copied, and pages that are not needed are never read from disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel {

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
    // DropUnused then drops the pages no read needs; Release marks one read done, from any thread.
    // None of them fails; on systems without the means they do nothing.
    void CountUse(size_t offset, size_t length);
    void DropUnused();
    void Release(size_t offset, size_t length) const;

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;                        // what the system gave, released by the destructor
    size_t page_ = 4096, systemPage_ = 4096;         // page_: the run of bytes counted as one
    std::unique_ptr<std::atomic<uint32_t>[]> uses_;  // reads still to come, per page
    void Drop(size_t firstPage, size_t endPage) const;
};

}  // namespace quorvel
