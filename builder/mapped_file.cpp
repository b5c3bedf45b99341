// Read-only file mappings (POSIX mmap; on Windows, a file mapping object).
#include "mapped_file.h"

#include <cerrno>
#include <cstring>

#include "common.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace fs = std::filesystem;

#ifdef _WIN32
// Maps a file in the constructor and unmaps it in the destructor, with one pair of them per
// platform. An empty file skips the mapping, since both systems refuse one of zero length, and
// leaves data_ and mapping_ null, which the destructor tests. File handles are closed before the
// constructor ends, as the mapping outlives them. They are also closed before a failure is
// reported, because the destructor does not run for an object whose constructor did not finish.
MappedFile::MappedFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) Fail("cannot read " + PathText(path) + ": it is a folder");
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot read " + PathText(path) + ": it cannot be opened");
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  size_ = static_cast<size_t>(size.QuadPart);
  if (size_ > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping) {
      // The view keeps the mapping object alive, so its handle can go at once.
      mapping_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      CloseHandle(mapping);
    }
    if (!mapping_) {
      CloseHandle(file);
      Fail("cannot read " + PathText(path) + ": it cannot be mapped into memory");
    }
    data_ = static_cast<const uint8_t*>(mapping_);
  }
  CloseHandle(file);
}

MappedFile::~MappedFile() {
  if (mapping_) UnmapViewOfFile(mapping_);
}
#else
MappedFile::MappedFile(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + PathText(path) + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // When fstat itself failed, st still holds its initial zeros, so this is false and the other
    // message is chosen.
    bool folder = S_ISDIR(st.st_mode);
    close(fd);
    Fail("cannot read " + PathText(path) + (folder ? ": it is a folder" : ": it cannot be measured"));
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_ > 0) {
    void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
      // Saved first, because close may overwrite errno.
      int error = errno;
      close(fd);
      Fail("cannot read " + PathText(path) + ": it cannot be mapped into memory (" + std::strerror(error) + ")");
    }
    mapping_ = at;
    data_ = static_cast<const uint8_t*>(at);
  }
  close(fd);
}

MappedFile::~MappedFile() {
  // munmap needs the length as well, so size_ must stay as it was when mapped.
  if (mapping_) munmap(mapping_, size_);
}
#endif

}  // namespace quorvel
