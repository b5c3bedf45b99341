// Whole-file reading, the refusal to write over an input, and atomic writing with the removal of
// temporary files that a killed build left behind.
#include "io/files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>

#include "io/failure.h"
#include "io/mapped_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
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

struct OutputFile::Open {
    explicit Open(const fs::path& temp) : guard(temp) {}
    TempGuard guard;  // armed while the temporary file may exist
#ifdef _WIN32
    std::mutex lock;  // one seek and write at a time
    std::ofstream out;
#else
    int fd = -1;
#endif
};

OutputFile::OutputFile(const fs::path& target, bool executable) : target_(target), executable_(executable) {
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail("cannot write " + PathText(target) + ": no folder " + PathText(dir));
    if (fs::is_directory(target, ec)) Fail("cannot write " + PathText(target) + ": it is a folder");
    std::vector<std::pair<std::string, fs::path>> read;
    for (const fs::path& p : InputsRead()) read.emplace_back("the input", p);
    RefuseOutputOverInputs(target, read);
    RemoveStaleTemporaries(dir, PathText(target.filename()));
    temp_ = dir / (target.filename().string() + ".tmp" + std::to_string(OwnProcessId()));
    open_ = std::make_unique<Open>(temp_);
#ifdef _WIN32
    open_->out.open(temp_, std::ios::binary | std::ios::trunc);
    bool opened = static_cast<bool>(open_->out);
#else
    open_->fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool opened = open_->fd >= 0;
#endif
    if (!opened) {
        int error = errno;
        open_.reset();
        Fail("cannot write " + PathText(target) + ": " + std::strerror(error));
    }
}

OutputFile::~OutputFile() {
    if (!open_) return;
#ifdef _WIN32
    open_->out.close();
#else
    if (open_->fd >= 0) close(open_->fd);
#endif
    std::error_code ignored;
    fs::remove(temp_, ignored);
}

void OutputFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t size) {
    if (size == 0) return;
#ifdef _WIN32
    std::lock_guard<std::mutex> hold(open_->lock);
    open_->out.seekp(static_cast<std::streamoff>(offset));
    open_->out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!open_->out) Fail("cannot write " + PathText(target_) + ": write error (disk full?)");
#else
    const size_t kMostPerCall = size_t(1) << 30;
    while (size > 0) {
        ssize_t done = pwrite(open_->fd, bytes, std::min(size, kMostPerCall), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            int error = done == 0 ? EIO : errno;
            Fail("cannot write " + PathText(target_) + ": " + std::strerror(error) + " (disk full?)");
        }
        // A short write goes on where it stopped.
        bytes += done;
        size -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
#endif
}

void OutputFile::WriteAt(uint64_t offset, const std::vector<Bytes>& pieces) {
    for (const Bytes& piece : pieces) {
        WriteAt(offset, piece.data(), piece.size());
        offset += piece.size();
    }
}

void OutputFile::Commit() {
    std::string changed = InputChangedMessage();
    if (!changed.empty()) Fail(changed);
#ifdef _WIN32
    open_->out.close();
    if (!open_->out) Fail("cannot write " + PathText(target_) + ": write error (disk full?)");
#else
    int fd = open_->fd;
    open_->fd = -1;
    if (close(fd) != 0) Fail("cannot write " + PathText(target_) + ": " + std::strerror(errno) + " (disk full?)");
#endif
    std::error_code ec;
    if (executable_)
        fs::permissions(temp_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    fs::rename(temp_, target_, ec);
    if (ec) Fail("cannot write " + PathText(target_) + ": " + ec.message());
    open_.reset();
}

void WriteFileAtomically(const fs::path& target, const Bytes& bytes, bool executable) {
    OutputFile file(target, executable);
    file.WriteAt(0, bytes.data(), bytes.size());
    file.Commit();
}

void WriteFileAtomically(const fs::path& target, const std::vector<Bytes>& pieces, bool executable) {
    OutputFile file(target, executable);
    file.WriteAt(0, pieces);
    file.Commit();
}

}  // namespace quorvel
