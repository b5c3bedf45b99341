// Probe of the instance scenarios: acts on the named objects of one executable file name as an
// outsider would, so that the scenarios need no hook inside the launcher.
//
//   instance_probe steal-ack EXENAME READYFILE RESULTFILE TIMEOUTMS
//       Creates the acknowledgement event first and waits on it once: the serving instance's next
//       acknowledgement wakes this probe instead of the forwarding start, whose attempt then goes
//       unacknowledged. Writes READYFILE once waiting, RESULTFILE "signalled" or "timeout".
//   instance_probe read-block EXENAME RESULTFILE
//       Writes the forwarding block as hex (4096 digits), or "absent" when no instance serves.
//   instance_probe post EXENAME MODE RESULTFILE
//       Posts the forwarding message to the published listener like a forwarding start, without
//       the start's locking. MODE "stale" posts the identity the block holds (that of the last
//       forward, taken or still offered) again and leaves the block as it is; "replay" does so
//       with the state word reset from the taken form to the identity itself, as if it were
//       offered anew; "unterminated" fills the count, length and text with 'x' bytes (no zero
//       unit anywhere) and offers an identity of its own; "empty" offers one with a count and
//       length of 0; "other" writes the well-formed arguments "App.exe" "offered", offers
//       0x2345678 and posts 0x2345679, an identity the block does not offer. Writes "posted" or
//       the failure.
//   instance_probe hold KIND EXENAME PART READYFILE STOPFILE
//       Takes the object name of PART as a KIND ("event", "mutex" or "mapping": a mapping of the
//       block's size, as another program may have made one before the application starts)
//       object, so that the launcher's own object of that name cannot be created, until
//       STOPFILE exists.
//   instance_probe scribble EXENAME RESULTFILE
//       Reads the published listener thread id, writes 0xA5 over the whole forwarding block (its
//       ids and state included) and posts the forwarding message to that thread with a wParam
//       of 0xA5A5A5A5. Writes "posted" or the failure.
//   instance_probe suspend PID MS READYFILE RESULTFILE
//       Suspends every thread of the process for MS milliseconds, then resumes them: a serving
//       instance that stalls. Writes READYFILE once suspended, RESULTFILE "resumed" at the end.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tlhelp32.h>

#include <vector>

#include "format.h"

namespace {

const int kBlockSize = QV_FORWARD_BLOCK_SIZE;
const int kTextOffset = QV_FORWARD_TEXT_OFFSET;

std::string ObjectName(const char* part, const char* exeName) {
    return std::string(QV_OBJECT_NAME_PREFIX) + part + ":" + exeName;
}

// Writes text to path whole: into a file beside it, then renamed over path, so that a scenario
// polling for path never reads it empty or half written. 2 when the file cannot be written or
// renamed (path is then absent, never partial).
int WriteResult(const char* path, const std::string& text) {
    std::string partial = std::string(path) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return 2;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0) written = false;
    if (!written || !MoveFileExA(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(partial.c_str());
        return 2;
    }
    return 0;
}

int StealAck(const char* exeName, const char* readyFile, const char* resultFile, DWORD timeout) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, ObjectName(QV_OBJECT_FORWARD_READ, exeName).c_str());
    if (!event) return WriteResult(resultFile, "no event");
    WriteResult(readyFile, "waiting");
    DWORD wait = WaitForSingleObject(event, timeout);
    CloseHandle(event);
    return WriteResult(resultFile, wait == WAIT_OBJECT_0 ? "signalled" : "timeout");
}

unsigned char* OpenBlock(const char* exeName, HANDLE* mapping) {
    *mapping =
        OpenFileMappingA(FILE_MAP_WRITE | FILE_MAP_READ, FALSE, ObjectName(QV_OBJECT_FORWARD_BLOCK, exeName).c_str());
    if (!*mapping) return nullptr;
    void* view = MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, kBlockSize);
    if (!view) CloseHandle(*mapping);
    return static_cast<unsigned char*>(view);
}

int ReadBlock(const char* exeName, const char* resultFile) {
    HANDLE mapping;
    unsigned char* view = OpenBlock(exeName, &mapping);
    if (!view) return WriteResult(resultFile, "absent");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < kBlockSize; ++i) {
        hex.push_back(digits[view[i] >> 4]);
        hex.push_back(digits[view[i] & 15]);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return WriteResult(resultFile, hex);
}

// Writes the arguments "App.exe" "offered" as a forwarding start would: count, length in UTF-16
// units, and each argument followed by one zero unit.
void WriteOfferedArguments(unsigned char* view) {
    static const char text[] = "App.exe\0offered";  // the array's own NUL ends the last one
    const DWORD units = sizeof text, count = 2;
    std::memcpy(view + QV_FORWARD_COUNT_OFFSET, &count, 4);
    std::memcpy(view + QV_FORWARD_LENGTH_OFFSET, &units, 4);
    for (DWORD i = 0; i < units; ++i) {
        view[kTextOffset + 2 * i] = static_cast<unsigned char>(text[i]);
        view[kTextOffset + 2 * i + 1] = 0;
    }
}

void FillWithX(unsigned char* view) {
    std::memset(view + QV_FORWARD_COUNT_OFFSET, 'x', kBlockSize - QV_FORWARD_COUNT_OFFSET);
}
void ZeroCountAndLength(unsigned char* view) { std::memset(view + QV_FORWARD_COUNT_OFFSET, 0, 8); }

// Stands in a post mode for the identity the state word holds, its taken form cleared (no
// identity is ever offered with that bit).
const DWORD kBlockIdentity = QV_FORWARD_TAKEN;

// The post modes: what each writes over the arguments (nothing when null), the identity it
// offers in the state word (0: the state is left as it is) and the one it posts.
struct PostMode {
    const char* name;
    void (*change)(unsigned char* view);
    DWORD offered;
    DWORD posted;
};
const PostMode kPostModes[] = {
    {"stale", nullptr, 0, kBlockIdentity},
    {"replay", nullptr, kBlockIdentity, kBlockIdentity},
    {"unterminated", FillWithX, 0x1234567, 0x1234567},
    {"empty", ZeroCountAndLength, 0x1234567, 0x1234567},
    {"other", WriteOfferedArguments, 0x2345678, 0x2345679},
};

int Post(const char* exeName, const char* modeName, const char* resultFile) {
    const PostMode* mode = nullptr;
    for (const PostMode& candidate : kPostModes)
        if (std::strcmp(candidate.name, modeName) == 0) mode = &candidate;
    if (!mode) return WriteResult(resultFile, "unknown mode");
    HANDLE mapping;
    unsigned char* view = OpenBlock(exeName, &mapping);
    if (!view) return WriteResult(resultFile, "absent");
    volatile LONG* state = reinterpret_cast<volatile LONG*>(view + QV_FORWARD_STATE_OFFSET);
    if (mode->change) mode->change(view);
    DWORD own = static_cast<DWORD>(*state) & ~QV_FORWARD_TAKEN;
    DWORD offered = mode->offered == kBlockIdentity ? own : mode->offered;
    if (offered) InterlockedExchange(state, static_cast<LONG>(offered));
    DWORD identity = mode->posted == kBlockIdentity ? own : mode->posted;
    DWORD threadId;
    std::memcpy(&threadId, view + QV_FORWARD_THREAD_ID_OFFSET, 4);
    FlushViewOfFile(view, kBlockSize);
    UnmapViewOfFile(view);
    BOOL posted = PostThreadMessageA(threadId, QV_FORWARD_MESSAGE, identity, 0);
    CloseHandle(mapping);
    return WriteResult(resultFile, posted ? "posted" : "not posted");
}

int Scribble(const char* exeName, const char* resultFile) {
    HANDLE mapping;
    unsigned char* view = OpenBlock(exeName, &mapping);
    if (!view) return WriteResult(resultFile, "absent");
    DWORD threadId;
    std::memcpy(&threadId, view + QV_FORWARD_THREAD_ID_OFFSET, 4);
    std::memset(view, 0xA5, kBlockSize);
    FlushViewOfFile(view, kBlockSize);
    UnmapViewOfFile(view);
    BOOL posted = PostThreadMessageA(threadId, QV_FORWARD_MESSAGE, 0xA5A5A5A5u, 0);
    CloseHandle(mapping);
    return WriteResult(resultFile, posted ? "posted" : "not posted");
}

int Suspend(DWORD processId, DWORD milliseconds, const char* readyFile, const char* resultFile) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return WriteResult(readyFile, "no snapshot");
    std::vector<HANDLE> threads;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread && SuspendThread(thread) != (DWORD)-1)
            threads.push_back(thread);
        else if (thread)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    WriteResult(readyFile, threads.empty() ? "no thread" : "holding");
    Sleep(milliseconds);
    for (HANDLE thread : threads) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
    return WriteResult(resultFile, "resumed");
}

int Hold(const char* kind, const char* exeName, const char* part, const char* readyFile, const char* stopFile) {
    std::string name = ObjectName(part, exeName);
    HANDLE object = std::strcmp(kind, "mutex") == 0 ? CreateMutexA(nullptr, FALSE, name.c_str())
                    : std::strcmp(kind, "mapping") == 0
                        ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, name.c_str())
                        : CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (!object) return WriteResult(readyFile, "failed");
    WriteResult(readyFile, "holding");
    while (GetFileAttributesA(stopFile) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    CloseHandle(object);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "steal-ack") == 0)
        return StealAck(argv[2], argv[3], argv[4], static_cast<DWORD>(std::strtoul(argv[5], nullptr, 0)));
    if (argc == 4 && std::strcmp(argv[1], "read-block") == 0) return ReadBlock(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "post") == 0) return Post(argv[2], argv[3], argv[4]);
    if (argc == 7 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (argc == 4 && std::strcmp(argv[1], "scribble") == 0) return Scribble(argv[2], argv[3]);
    if (argc == 6 && std::strcmp(argv[1], "suspend") == 0)
        return Suspend(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)),
                       static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)), argv[4], argv[5]);
    std::fputs(
        "usage: instance_probe steal-ack EXE READY RESULT MS | read-block EXE RESULT | "
        "post EXE stale|replay|unterminated|empty|other RESULT | hold event|mutex|mapping EXE PART READY STOP | "
        "scribble EXE RESULT | suspend PID MS READY RESULT\n",
        stderr);
    return 2;
}
