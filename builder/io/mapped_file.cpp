// Read-only file mappings (POSIX mmap; on Windows, a file mapping object).
#include "io/mapped_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "io/failure.h"
#include "io/files.h"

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

void MappedFile::CountUse(size_t, size_t) {}
void MappedFile::DropUnused() {}
void MappedFile::Release(size_t, size_t) const {}
void MappedFile::Drop(size_t, size_t) const {}
#else
MappedFile::MappedFile(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot read " + PathText(path) + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        close(fd);
        Fail("cannot read " + PathText(path) + (folder ? ": it is a folder" : ": it cannot be measured"));
    }
    size_ = static_cast<size_t>(st.st_size);
    if (size_ > 0) {
        void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            int error = errno;
            close(fd);
            Fail("cannot read " + PathText(path) + ": it cannot be mapped into memory (" + std::strerror(error) + ")");
        }
        mapping_ = at;
        data_ = static_cast<const uint8_t*>(at);
        // Pages are counted in runs of 64 KiB: one system call (and one flush of the other threads'
        // address caches) per 64 KiB read instead of per page, while a run rarely holds the bytes of
        // both a class and another file, which the data stream reads far apart.
        systemPage_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        page_ = std::max<size_t>(systemPage_, size_t(64) << 10) / systemPage_ * systemPage_;
    }
    close(fd);
}

MappedFile::~MappedFile() {
    if (mapping_) munmap(mapping_, size_);
}

void MappedFile::CountUse(size_t offset, size_t length) {
    if (!mapping_ || length == 0 || offset > size_ || length > size_ - offset) return;
    size_t pages = (size_ + page_ - 1) / page_;
    if (!uses_) {
        uses_.reset(new std::atomic<uint32_t>[pages]);
        for (size_t i = 0; i < pages; ++i) uses_[i].store(0, std::memory_order_relaxed);
    }
    for (size_t p = offset / page_; p <= (offset + length - 1) / page_; ++p)
        uses_[p].fetch_add(1, std::memory_order_relaxed);
}

void MappedFile::DropUnused() {
    if (!uses_) return;
    size_t pages = (size_ + page_ - 1) / page_, run = 0;
    for (size_t p = 0; p <= pages; ++p) {
        if (p < pages && uses_[p].load(std::memory_order_relaxed) == 0) continue;
        if (p > run) Drop(run, p);
        run = p + 1;
    }
}

void MappedFile::Release(size_t offset, size_t length) const {
    if (!uses_ || length == 0 || offset > size_ || length > size_ - offset) return;
    size_t first = offset / page_, last = (offset + length - 1) / page_;
    size_t run = first;
    for (size_t p = first; p <= last + 1; ++p) {
        if (p <= last && uses_[p].fetch_sub(1, std::memory_order_acq_rel) == 1) continue;
        if (p > run) Drop(run, p);
        run = p + 1;
    }
}

void MappedFile::Drop(size_t firstPage, size_t endPage) const {
    size_t start = firstPage * page_;
    size_t end = std::min(endPage * page_, (size_ + systemPage_ - 1) / systemPage_ * systemPage_);
    if (end > start) madvise(const_cast<uint8_t*>(data_) + start, end - start, MADV_DONTNEED);
}

#endif

}  // namespace quorvel
