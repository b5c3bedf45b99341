// Running a program and waiting for it (posix_spawn or CreateProcessW), and finding our own path.
#include "io/process.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Starts a program straight from an argument vector, waits for it and turns its end into an int,
// and finds the absolute path of the running executable. Each platform branch defines the same two
// functions. Windows takes one command line, so there the arguments are converted to UTF-16,
// quoted and joined first; elsewhere they are passed on as separate strings. The vector must hold
// at least the program's path, which is not searched for on PATH.
extern char** environ;
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace quorvel {

#ifdef _WIN32
namespace {
std::wstring Wide(const std::string& s) {
    // A length of -1 makes the count include the terminating zero: "ab" gives n = 3 and a string
    // of 2. A failed conversion gives 0 and so an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    return w;
}
// Quotes one argument by the rules the C runtime uses to split a command line.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote, so the run is held back until the next
        // character is known: \" becomes \\\", while the one in C:\x stays single.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}
}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + Quoted(Wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring program = Wide(argv[0]);
    // CreateProcessW may write into the command line, hence the mutable buffer.
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(code);
}

std::string OwnExecutablePath(const char*) {
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A result equal to the buffer's size means the path was cut short.
    if (n == 0 || n >= 32768) return std::string();
    auto u8 = std::filesystem::path(std::wstring(buffer, n)).u8string();
    return std::string(u8.begin(), u8.end());
}
#else
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR only repeats it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit code and gives -1, like a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OwnExecutablePath(const char* argv0) {
    std::error_code ec;
#ifdef __APPLE__
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0) {
        auto p = std::filesystem::canonical(buffer, ec);
        if (!ec) return p.string();
    }
#else
    auto self = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) return self.string();
#endif
    // Fall back on argv[0] when it holds a path.
    std::string a = argv0 ? argv0 : "";
    // A bare name came from a PATH search; resolving it against the current folder could name
    // another file.
    if (a.find('/') != std::string::npos) {
        auto p = std::filesystem::canonical(a, ec);
        if (!ec) return p.string();
    }
    return std::string();
}
#endif

}  // namespace quorvel
