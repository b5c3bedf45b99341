// The builder's shared helpers: failures, checked little-endian access, UTF-8 and UTF-16, and
// whole-file reading and atomic writing.
#include "common.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace fs = std::filesystem;

// Both helpers end in an exception that carries the exit code: this one for bad input, FailUsage
// for a wrong command line.
void Fail(const std::string& message) { throw Failure(kExitBadInput, message); }
void FailUsage(const std::string& message) { throw Failure(kExitUsage, message); }

std::string PathText(const fs::path& p) {
    // u8string gives a std::string in C++17 and a std::u8string in C++20; copying by iterators
    // works with both.
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

namespace {

// The files this run has read, in order: the inputs an output must never replace.
std::vector<fs::path>& InputsRead() {
    // Filled by ReadFile and consulted by WriteFileAtomically, so a file read through ReadFile is
    // protected without the caller listing it.
    static std::vector<fs::path> inputs;
    return inputs;
}

#ifdef _WIN32
unsigned long OwnProcessId() { return GetCurrentProcessId(); }
// True unless the process is known to be gone (a process we may not open still runs).
bool ProcessRuns(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process that has ended can still be opened while someone holds a handle to it. Waiting for
    // zero milliseconds tells the two apart: the wait times out only if it still runs.
    bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}
int RemovePath(const char* path) { return _unlink(path); }
#else
unsigned long OwnProcessId() { return static_cast<unsigned long>(getpid()); }
bool ProcessRuns(unsigned long id) {
    // Signal 0 sends nothing and only tests for the process; EPERM means it exists but belongs to
    // someone else. The range matters because kill takes zero and negative numbers as process
    // groups.
    return id > 0 && id <= 0x7FFFFFFFul && (kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}
int RemovePath(const char* path) { return unlink(path); }
#endif

// The temporary file being written, for the signal handler: a fixed buffer, since a handler
// may not allocate.
char pendingTemp[4096];
// Of a type that a handler may read at any moment; it is one only while pendingTemp holds a
// complete path.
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
    // With the default action back in place, raising the signal again ends the process as that
    // signal would have, so the parent sees the true cause.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Arms the handler for one temporary file while it lives; disarms and restores the previous
// handlers when it goes out of scope.
class TempGuard {
  public:
    explicit TempGuard(const fs::path& temp) {
        std::string text = temp.string();
        // A path that does not fit the buffer with its NUL leaves the guard unarmed: the file is
        // still written, but a signal will not remove it.
        armed_ = text.size() < sizeof pendingTemp;
        if (!armed_) return;
        std::memcpy(pendingTemp, text.c_str(), text.size() + 1);
        // Set after the copy and before the handlers are installed, so the handler never sees half
        // a path.
        pendingTempArmed = 1;
        for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
            previous_[i] = std::signal(kCleanedSignals[i], RemovePendingTempAndDie);
    }
    ~TempGuard() {
        if (!armed_) return;
        // Disarmed before the old handlers return, so a signal in between removes nothing.
        pendingTempArmed = 0;
        for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
            if (previous_[i] != SIG_ERR) std::signal(kCleanedSignals[i], previous_[i]);
    }
    // There is one buffer and one flag for the process, and a copy would restore the handlers a
    // second time.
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
        // Only the target's name, ".tmp" and one to ten digits will do: app.exe.tmp1234 is
        // considered, app.exe.tmp and app.exe.tmpl are not.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long writer = std::stoul(digits);
        // The number is the writer's process id, as WriteFileAtomically puts it in the name; a
        // file whose writer still runs may be in use.
        if (writer == OwnProcessId() || ProcessRuns(writer)) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
}

}  // namespace

Bytes ReadFile(const fs::path& path) {
    std::error_code ec;
    // Tested first because some systems let a folder be opened as a stream and fail only later,
    // with a less clear message.
    if (fs::is_directory(path, ec)) Fail("cannot read " + PathText(path) + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + PathText(path) + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 where the size cannot be found, for example on a pipe.
    if (size < 0) Fail("cannot read " + PathText(path));
    Bytes data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
        Fail("cannot read " + PathText(path) + ": read error");
    // Recorded only after a complete read.
    InputsRead().push_back(path);
    return data;
}

void RefuseOutputOverInputs(const fs::path& output, const std::vector<std::pair<std::string, fs::path>>& inputs) {
    std::error_code ec;
    // An output that does not exist yet cannot be one of the inputs.
    if (!fs::exists(output, ec)) return;
    for (const auto& input : inputs) {
        if (input.second.empty()) continue;
        std::error_code same;
        // Compares the files themselves, not their names, so links and other spellings are caught.
        // If the comparison fails, the input does not count as the same file.
        if (fs::equivalent(output, input.second, same) && !same)
            Fail("cannot write " + PathText(output) + ": it is " + input.first + " " + PathText(input.second) +
                 "; name another output file");
    }
}

// Writes to a temporary file next to the target and renames it over the target at the end, so a
// failed write leaves an existing target as it was. All refusals come before anything is created.
void WriteFileAtomically(const fs::path& target, const Bytes& bytes, bool executable) {
    fs::path dir = target.parent_path();
    // A bare name such as app.exe has an empty parent, which means the current folder.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail("cannot write " + PathText(target) + ": no folder " + PathText(dir));
    if (fs::is_directory(target, ec)) Fail("cannot write " + PathText(target) + ": it is a folder");
    std::vector<std::pair<std::string, fs::path>> read;
    for (const fs::path& p : InputsRead()) read.emplace_back("the input", p);
    RefuseOutputOverInputs(target, read);
    RemoveStaleTemporaries(dir, PathText(target.filename()));
    // In the target's own folder, so that the rename stays within one file system. The process id
    // lets RemoveStaleTemporaries judge the file in a later run.
    fs::path temp = dir / (target.filename().string() + ".tmp" + std::to_string(OwnProcessId()));
    // Armed before the file is created, so there is no moment when a signal would leave it behind.
    TempGuard guard(temp);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) Fail("cannot write " + PathText(target) + ": " + std::strerror(errno));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only at close, so the stream is tested after it.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            Fail("cannot write " + PathText(target) + ": write error (disk full?)");
        }
    }
    if (executable) {
        // Done before the rename, so the target does not first appear without its execute bits.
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

static void NeedBytes(const Bytes& b, size_t offset, size_t n, const char* what) {
    // Written as a subtraction because offset + n could wrap around. With 10 bytes, offset 8 and n
    // 4, the 2 bytes left are too few and it fails.
    if (offset > b.size() || b.size() - offset < n) Fail(std::string(what) + ": damaged (truncated)");
}

uint16_t Read16(const Bytes& b, size_t o, const char* what) {
    NeedBytes(b, o, 2, what);
    return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}
uint32_t Read32(const Bytes& b, size_t o, const char* what) {
    NeedBytes(b, o, 4, what);
    return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24);
}
uint64_t Read64(const Bytes& b, size_t o, const char* what) {
    // The low half comes first, and each half is checked by its own Read32.
    return uint64_t(Read32(b, o, what)) | (uint64_t(Read32(b, o + 4, what)) << 32);
}
// Unlike the readers, the Put functions check nothing: the bytes at o must already exist.
void Put16(Bytes& b, size_t o, uint16_t v) {
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}
void Append16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void AppendBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Adds zeros up to the next multiple: 13 bytes with alignment 8 become 16, and 16 stay 16. The
// alignment must not be zero.
void PadTo(Bytes& b, size_t alignment) {
    while (b.size() % alignment) b.push_back(0);
}

std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        uint32_t c = uint8_t(s[i]);
        // The lead byte gives the number of bytes that follow it; 9 marks a byte that cannot start
        // a character.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // A bad lead byte or a sequence cut off by the end gives one U+FFFD and moves on a single
        // byte, so the next byte is tried as a new start. The added term lets a plain ASCII byte
        // stand at the very end.
        if (extra == 9 || i + extra >= s.size() + (extra == 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (extra > 0) {
            // Keeps the lead byte's value bits: 5, 4 or 3 of them for 1, 2 or 3 following bytes.
            // E2 82 AC gives 2, then 0x82, then 0x20AC.
            c &= (0x3Fu >> extra);
            bool ok = true;
            for (size_t k = 1; k <= extra; ++k) {
                uint8_t cc = uint8_t(s[i + k]);
                if ((cc & 0xC0) != 0x80) ok = false;
                c = (c << 6) | (cc & 0x3F);
            }
            if (!ok) {
                out.push_back(0xFFFD);
                ++i;
                continue;
            }
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
            // part 0x3D gives D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The second unit is used up here, hence the extra step of i.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For 0x20AC the three bytes are E0|2, 80|2 and 80|2C, that is E2 82 AC.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace quorvel
