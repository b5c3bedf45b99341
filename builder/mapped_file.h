// A whole input file mapped read-only into memory, so that large JARs are read in place instead
// of being copied, and pages that are not needed are never read from disk.
#pragma once

#include <cstddef>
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

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // what the system gave, released by the destructor
};

}  // namespace quorvel
