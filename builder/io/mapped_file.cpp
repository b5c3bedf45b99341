// Read-only file mappings (POSIX mmap; on Windows, a file mapping object).
#include "io/mapped_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "io/failure.h"
#include "io/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The mappings alive in this process, and the first input found changed, for InputChangedMessage.
struct Inputs {
    std::mutex lock;
    std::vector<const MappedFile*> mapped;
    std::string firstChanged;
};

Inputs& TheInputs() {
    static Inputs* inputs = new Inputs;  // never destroyed: mappings may outlive static destruction
    return *inputs;
}

void NoteMapped(const MappedFile* file) {
    std::lock_guard<std::mutex> hold(TheInputs().lock);
    TheInputs().mapped.push_back(file);
}

void NoteUnmapped(const MappedFile* file, bool changed, const fs::path& path) {
    Inputs& inputs = TheInputs();
    std::lock_guard<std::mutex> hold(inputs.lock);
    inputs.mapped.erase(std::remove(inputs.mapped.begin(), inputs.mapped.end(), file), inputs.mapped.end());
    if (changed && inputs.firstChanged.empty()) inputs.firstChanged = PathText(path);
}

}  // namespace

std::string InputChangedMessage() {
    Inputs& inputs = TheInputs();
    std::lock_guard<std::mutex> hold(inputs.lock);
    if (inputs.firstChanged.empty())
        for (const MappedFile* file : inputs.mapped)
            if (file->Changed()) {
                inputs.firstChanged = PathText(file->path());
                break;
            }
    return inputs.firstChanged.empty() ? std::string() : inputs.firstChanged + " changed while it was read";
}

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
    path_ = path;
    identity_[2] = static_cast<uint64_t>(size.QuadPart);
    FILETIME written{};
    if (GetFileTime(file, nullptr, nullptr, &written))
        identity_[3] = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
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
    NoteMapped(this);
}

MappedFile::~MappedFile() {
    NoteUnmapped(this, Changed(), path_);
    if (mapping_) UnmapViewOfFile(mapping_);
}

// Windows refuses to cut short a file while a view of it is mapped: only writes in place remain.
bool MappedFile::Changed() const {
    WIN32_FILE_ATTRIBUTE_DATA now{};
    if (!GetFileAttributesExW(path_.wstring().c_str(), GetFileExInfoStandard, &now)) return true;
    uint64_t size = (uint64_t(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
    uint64_t written = (uint64_t(now.ftLastWriteTime.dwHighDateTime) << 32) | now.ftLastWriteTime.dwLowDateTime;
    return size != identity_[2] || written != identity_[3];
}

void MappedFile::CountUse(size_t, size_t) {}
void MappedFile::DropUnused() {}
void MappedFile::Release(size_t, size_t) const {}
void MappedFile::Drop(size_t, size_t) const {}
#else
// Reads past the end of a file cut short while mapped raise SIGBUS. The handler finds the mapping
// among those watched, maps zero pages from the page read to the mapping's end (one call, so that
// a file cut short costs one more kernel mapping, not one per page), marks the mapping changed and
// lets the read go on; a bus error anywhere else is handed to the action there was before. The
// watches form a list that only grows, whose entries are taken again by later mappings: the
// handler reads it without locks at any moment.
struct MappedFileWatch {
    std::atomic<int> state{0};  // 0 free, 1 being filled in, 2 watched
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> size{0};
    std::atomic<bool> gone{false};
    MappedFileWatch* next = nullptr;  // set before the entry is published, never changed
};

namespace {

std::atomic<MappedFileWatch*> watches{nullptr};
std::atomic<size_t> systemPageSize{4096};
struct sigaction previousBusAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
    uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    size_t page = systemPageSize.load(std::memory_order_relaxed);
    for (MappedFileWatch* w = watches.load(std::memory_order_acquire); w; w = w->next) {
        if (w->state.load(std::memory_order_acquire) != 2) continue;
        uintptr_t start = w->start.load(std::memory_order_relaxed);
        size_t size = w->size.load(std::memory_order_relaxed);
        if (at < start || at - start >= size) continue;
        uintptr_t from = at / page * page, end = (start + size + page - 1) / page * page;
        void* zeros =
            mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        w->gone.store(true, std::memory_order_release);
        return;
    }
    // Not a watched page: as if this handler were not there. The read faults again on return.
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        if (previousBusAction.sa_sigaction) return previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        return previousBusAction.sa_handler(signal);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        systemPageSize.store(static_cast<size_t>(sysconf(_SC_PAGESIZE)));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousBusAction);
    });
}

MappedFileWatch* StartWatching(const void* at, size_t size) {
    InstallBusHandler();
    MappedFileWatch* w = watches.load(std::memory_order_acquire);
    for (; w; w = w->next) {
        int free = 0;
        if (w->state.compare_exchange_strong(free, 1)) break;
    }
    if (!w) {
        w = new MappedFileWatch;
        w->state.store(1);
        w->next = watches.load(std::memory_order_acquire);
        while (!watches.compare_exchange_weak(w->next, w, std::memory_order_release)) {
        }
    }
    w->start.store(reinterpret_cast<uintptr_t>(at), std::memory_order_relaxed);
    w->size.store(size, std::memory_order_relaxed);
    w->gone.store(false, std::memory_order_relaxed);
    w->state.store(2, std::memory_order_release);
    return w;
}

// What tells one state of a file from another: device, file number, size, modification and change times.
void IdentityOf(const struct stat& st, uint64_t* identity) {
    identity[0] = static_cast<uint64_t>(st.st_dev);
    identity[1] = static_cast<uint64_t>(st.st_ino);
    identity[2] = static_cast<uint64_t>(st.st_size);
#ifdef __APPLE__
    identity[3] = uint64_t(st.st_mtimespec.tv_sec) * 1000000000u + uint64_t(st.st_mtimespec.tv_nsec);
    identity[4] = uint64_t(st.st_ctimespec.tv_sec) * 1000000000u + uint64_t(st.st_ctimespec.tv_nsec);
#else
    identity[3] = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
    identity[4] = uint64_t(st.st_ctim.tv_sec) * 1000000000u + uint64_t(st.st_ctim.tv_nsec);
#endif
}

}  // namespace

MappedFile::MappedFile(const fs::path& path) : path_(path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot read " + PathText(path) + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        close(fd);
        Fail("cannot read " + PathText(path) + (folder ? ": it is a folder" : ": it cannot be measured"));
    }
    size_ = static_cast<size_t>(st.st_size);
    IdentityOf(st, identity_);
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
        watch_ = StartWatching(at, size_);
    }
    close(fd);
    NoteMapped(this);
}

MappedFile::~MappedFile() {
    NoteUnmapped(this, Changed(), path_);
    if (watch_) watch_->state.store(0, std::memory_order_release);
    if (mapping_) munmap(mapping_, size_);
}

bool MappedFile::Changed() const {
    if (watch_ && watch_->gone.load(std::memory_order_acquire)) return true;
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) return true;
    uint64_t now[5];
    IdentityOf(st, now);
    return !std::equal(now, now + 5, identity_);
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
    // Pages a later read needs go too: kept, they would stay in memory from now until that read,
    // the whole input at once, where read again they stay only while the read lasts.
    Drop(0, (size_ + page_ - 1) / page_);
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
