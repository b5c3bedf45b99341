// Whole-file reading, the refusal to write over an input, and atomic writing with the removal of
// temporary files that a killed build left behind.
#include "io/files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include "io/failure.h"
#include "io/mapped_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace fs = std::filesystem;

std::string PathText(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

namespace {

// The files this run has read, in order: the inputs an output must never replace.
std::vector<fs::path>& InputsRead() {
    static std::vector<fs::path> inputs;
    return inputs;
}

#ifdef _WIN32
unsigned long OwnProcessId() { return GetCurrentProcessId(); }
// True unless the process is known to be gone (a process we may not open still runs).
bool ProcessRuns(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}
int RemovePath(const char* path) { return _unlink(path); }
#else
unsigned long OwnProcessId() { return static_cast<unsigned long>(getpid()); }
bool ProcessRuns(unsigned long id) {
    return id > 0 && id <= 0x7FFFFFFFul && (kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}
int RemovePath(const char* path) { return unlink(path); }
#endif

// The temporary file being written, for the signal handler: a fixed buffer, since a handler
// may not allocate.
char pendingTemp[4096];
volatile std::sig_atomic_t pendingTempArmed = 0;
const int kCleanedSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
#ifdef SIGQUIT
    SIGQUIT,
#endif
};

extern "C" void RemovePendingTempAndDie(int signalNumber) {
    if (pendingTempArmed) RemovePath(pendingTemp);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Arms the handler for one temporary file while it lives; disarms and restores the previous
// handlers when it goes out of scope.
class TempGuard {
  public:
    explicit TempGuard(const fs::path& temp) {
        std::string text = temp.string();
        armed_ = text.size() < sizeof pendingTemp;
        if (!armed_) return;
        std::memcpy(pendingTemp, text.c_str(), text.size() + 1);
        pendingTempArmed = 1;
        for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
            previous_[i] = std::signal(kCleanedSignals[i], RemovePendingTempAndDie);
    }
    ~TempGuard() {
        if (!armed_) return;
        pendingTempArmed = 0;
        for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
            if (previous_[i] != SIG_ERR) std::signal(kCleanedSignals[i], previous_[i]);
    }
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;

  private:
    bool armed_ = false;
    void (*previous_[sizeof kCleanedSignals / sizeof kCleanedSignals[0]])(int) = {};
};

// Removes TARGET.tmpN files next to the target whose writer, process N, no longer runs. A file
// that cannot be removed is left alone: it hinders nothing.
void RemoveStaleTemporaries(const fs::path& dir, const std::string& targetName) {
    const std::string prefix = targetName + ".tmp";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = PathText(it->path().filename());
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long writer = std::stoul(digits);
        if (writer == OwnProcessId() || ProcessRuns(writer)) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
}

}  // namespace

Bytes ReadFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) Fail("cannot read " + PathText(path) + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + PathText(path) + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) Fail("cannot read " + PathText(path));
    Bytes data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        Fail("cannot read " + PathText(path) + ": read error");
    InputsRead().push_back(path);
    return data;
}

void RefuseOutputOverInputs(const fs::path& output, const std::vector<std::pair<std::string, fs::path>>& inputs) {
    std::error_code ec;
    if (!fs::exists(output, ec)) return;
    for (const auto& input : inputs) {
        if (input.second.empty()) continue;
        std::error_code same;
        if (fs::equivalent(output, input.second, same) && !same)
            Fail("cannot write " + PathText(output) + ": it is " + input.first + " " + PathText(input.second) +
                 "; name another output file");
    }
}

namespace {

#ifndef _WIN32
// Writes the buffers to the open file in as few system calls as the system takes (an image of a
// few thousand pieces, one a payload block, in a few calls instead of one each). False on an
// error, errno set.
bool WriteAll(int fd, std::vector<struct iovec> left) {
    const size_t kMostPerCall = 1024;  // IOV_MAX on Linux and macOS
    size_t at = 0;
    while (at < left.size()) {
        size_t n = std::min(kMostPerCall, left.size() - at);
        ssize_t done = writev(fd, left.data() + at, static_cast<int>(n));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        // What a short write left: the buffers not reached, and the rest of the one it stopped in.
        size_t written = static_cast<size_t>(done);
        while (at < left.size() && written >= left[at].iov_len) written -= left[at++].iov_len;
        if (written > 0) {
            left[at].iov_base = static_cast<char*>(left[at].iov_base) + written;
            left[at].iov_len -= written;
        }
    }
    return true;
}
#endif

// Writes `whole` (when not null) and then the pieces as the file's content, atomically.
void WriteAtomically(const fs::path& target, const std::vector<Bytes>& pieces, bool executable, const Bytes* whole) {
    // What was read from an input that changed meanwhile is no sound output.
    std::string changed = InputChangedMessage();
    if (!changed.empty()) Fail(changed);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail("cannot write " + PathText(target) + ": no folder " + PathText(dir));
    if (fs::is_directory(target, ec)) Fail("cannot write " + PathText(target) + ": it is a folder");
    std::vector<std::pair<std::string, fs::path>> read;
    for (const fs::path& p : InputsRead()) read.emplace_back("the input", p);
    RefuseOutputOverInputs(target, read);
    RemoveStaleTemporaries(dir, PathText(target.filename()));
    fs::path temp = dir / (target.filename().string() + ".tmp" + std::to_string(OwnProcessId()));
    TempGuard guard(temp);
#ifdef _WIN32
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) Fail("cannot write " + PathText(target) + ": " + std::strerror(errno));
        if (whole) out.write(reinterpret_cast<const char*>(whole->data()), static_cast<std::streamsize>(whole->size()));
        for (const Bytes& piece : pieces)
            out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            Fail("cannot write " + PathText(target) + ": write error (disk full?)");
        }
    }
#else
    {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) Fail("cannot write " + PathText(target) + ": " + std::strerror(errno));
        std::vector<struct iovec> buffers;
        if (whole && !whole->empty()) buffers.push_back({const_cast<uint8_t*>(whole->data()), whole->size()});
        for (const Bytes& piece : pieces)
            if (!piece.empty()) buffers.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
        bool written = WriteAll(fd, std::move(buffers));
        int error = errno;
        if (close(fd) != 0 && written) written = false, error = errno;
        if (!written) {
            fs::remove(temp, ec);
            Fail("cannot write " + PathText(target) + ": " + std::strerror(error) + " (disk full?)");
        }
    }
#endif
    if (executable) {
        fs::permissions(temp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        Fail("cannot write " + PathText(target) + ": " + ec.message());
    }
}

}  // namespace

void WriteFileAtomically(const fs::path& target, const Bytes& bytes, bool executable) {
    WriteAtomically(target, {}, executable, &bytes);
}

void WriteFileAtomically(const fs::path& target, const std::vector<Bytes>& pieces, bool executable) {
    WriteAtomically(target, pieces, executable, nullptr);
}

}  // namespace quorvel
