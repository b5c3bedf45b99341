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
//       the start's locking. MODE "stale" leaves the block as it is; "unterminated" first fills
//       the whole text area with bytes that are neither zero nor line feed; "empty" first puts a
//       zero at the text's start. Writes "posted" or the failure.
//   instance_probe hold KIND EXENAME PART READYFILE STOPFILE
//       Takes the object name of PART as a KIND ("event" or "mutex") object, so that the
//       launcher's own object of that name cannot be created, until STOPFILE exists.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format.h"

namespace {

const int kBlockSize = QV_FORWARD_BLOCK_SIZE;
const int kTextOffset = QV_FORWARD_TEXT_OFFSET;

std::string ObjectName(const char* part, const char* exeName) {
    return std::string(QV_OBJECT_NAME_PREFIX) + part + ":" + exeName;
}

int WriteResult(const char* path, const std::string& text) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return 2;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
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
    *mapping = OpenFileMappingA(FILE_MAP_WRITE | FILE_MAP_READ, FALSE, ObjectName(QV_OBJECT_FORWARD_BLOCK, exeName).c_str());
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

int Post(const char* exeName, const char* mode, const char* resultFile) {
    HANDLE mapping;
    unsigned char* view = OpenBlock(exeName, &mapping);
    if (!view) return WriteResult(resultFile, "absent");
    if (std::strcmp(mode, "unterminated") == 0) std::memset(view + kTextOffset, 'x', kBlockSize - kTextOffset);
    if (std::strcmp(mode, "empty") == 0) view[kTextOffset] = 0;
    DWORD threadId;
    std::memcpy(&threadId, view + QV_FORWARD_THREAD_ID_OFFSET, 4);
    FlushViewOfFile(view, kBlockSize);
    UnmapViewOfFile(view);
    BOOL posted = PostThreadMessageA(threadId, QV_FORWARD_MESSAGE, 0, 0);
    CloseHandle(mapping);
    return WriteResult(resultFile, posted ? "posted" : "not posted");
}

int Hold(const char* kind, const char* exeName, const char* part, const char* readyFile, const char* stopFile) {
    std::string name = ObjectName(part, exeName);
    HANDLE object = std::strcmp(kind, "mutex") == 0 ? CreateMutexA(nullptr, FALSE, name.c_str())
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
    std::fputs("usage: instance_probe steal-ack EXE READY RESULT MS | read-block EXE RESULT | "
               "post EXE stale|unterminated|empty RESULT | hold event|mutex EXE PART READY STOP\n", stderr);
    return 2;
}
