// The event log and the scenario script of the test doubles (see double_log.h).
#include "double_log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

namespace {

// The log's path, read once (function-local statics are initialised once, also under threads).
std::string ReadLogPath() {
    char path[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableA("QUORVEL_DOUBLE_LOG", path, sizeof path);
    // The call returns 0 for a variable that is unset or empty, and the size needed when the
    // buffer is too small. Both count as no path, which turns the log off.
    return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
}

const char* LogPath() {
    static const std::string path = ReadLogPath();
    return path.c_str();
}

// A mutex named after the log path, so that every process and both doubles writing one log take
// the same lock (case-insensitive, as Windows paths are).
HANDLE MakeLogLock() {
    // Upper-casing makes c:\a.log and C:\A.LOG hash alike. Nothing else is evened out, so the
    // processes of one scenario must be given the same spelling of the path apart from case.
    std::string upper = LogPath();
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    // The path itself cannot serve as the name, because an object name may not contain a backslash
    // after its Local prefix; its CRC-32 stands in for it.
    std::string name = "Local\\quorvel-double-log-" + Crc32Hex(upper.data(), upper.size());
    return CreateMutexA(nullptr, FALSE, name.c_str());
}

HANDLE LogLock() {
    static const HANDLE lock = MakeLogLock();
    return lock;
}

// The sequence number that the last line of the log carries, or 0 for an empty log.
long long LastSequence(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0) return 0;
    // Reads just the last 64 KB at first: a file of 200000 bytes is read from offset 134464. If no
    // line start lies in that part, which takes a very long last line, the loop reads the whole
    // file once and then gives up with 0.
    long long tail = size.QuadPart < 65536 ? size.QuadPart : 65536;
    for (;;) {
        std::string buffer((size_t)tail, '\0');
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - tail;
        DWORD got = 0;
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        if (!ReadFile(file, &buffer[0], (DWORD)tail, &got, nullptr)) return 0;
        buffer.resize(got);
        size_t mark = buffer.rfind("{\"seq\":");
        // The mark is 7 characters long, so the number starts right behind it and atoll stops at
        // the comma: {"seq":41,"pid" gives 41. Quotes inside logged texts are escaped and so
        // cannot form the mark.
        if (mark != std::string::npos) return atoll(buffer.c_str() + mark + 7);
        if (tail == size.QuadPart) return 0;
        tail = size.QuadPart;
    }
}

std::map<std::string, std::string>* LoadScript();

std::map<std::string, std::string>& Script() {
    // The map is never freed and not changed after loading, so the pointers that ScriptValue hands
    // out stay valid.
    static std::map<std::string, std::string>* const script = LoadScript();
    return *script;
}

std::map<std::string, std::string>* LoadScript() {
    auto* script = new std::map<std::string, std::string>();
    char path[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableA("QUORVEL_DOUBLE_SCRIPT", path, sizeof path);
    if (n == 0 || n >= sizeof path) return script;
    FILE* f = fopen(path, "rb");
    if (!f) {
        // Writing an event while the script is still loading works because Write does not consult
        // the script. Checksum must not be used here: it would ask for the script in the middle of
        // its own initialisation.
        LogEvent("script-missing").Text("path", path).Write();
        return script;
    }
    // A line has to fit in 8191 bytes with its newline; fgets would hand out a longer one in
    // pieces, each parsed as a line of its own.
    char line[8192];
    while (fgets(line, sizeof line, f)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#') continue;
        // Only the first = separates, so a value may contain more of them: "main = throw a.B: x=1"
        // gives the key main and the value "throw a.B: x=1". Spaces around both are dropped, and a
        // repeated key keeps its last value.
        size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        std::string key = text.substr(start, eq - start);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = text.substr(eq + 1);
        size_t v = value.find_first_not_of(" \t");
        value = v == std::string::npos ? std::string() : value.substr(v);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        (*script)[key] = value;
    }
    fclose(f);
    return script;
}

}  // namespace

std::string JsonUtf16(const unsigned short* units, size_t count) {
    std::string out = "\"";
    char esc[8];
    for (size_t i = 0; i < count; ++i) {
        unsigned c = units[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
    }
    return out + "\"";
}

std::string JsonAnsi(const char* ansi) {
    if (!ansi) return "null";
    int length = (int)strlen(ansi);
    // MultiByteToWideChar fails for a length of 0, so the empty text is answered here. The length
    // leaves out the terminator, which therefore does not show up in the output.
    if (length == 0) return "\"\"";
    int units = MultiByteToWideChar(CP_ACP, 0, ansi, length, nullptr, 0);
    std::wstring wide((size_t)units, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, length, &wide[0], units);
    return JsonUtf16((const unsigned short*)wide.data(), wide.size());
}

struct CrcTable {
    unsigned entries[256];
    CrcTable() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            // One step per bit, lowest bit first. For i = 128 seven shifts bring c down to 1, and
            // the eighth step gives 0xEDB88320, the entry for that byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

std::string Crc32Hex(const void* data, size_t size) {
    static const CrcTable crcTable;
    const unsigned* table = crcTable.entries;
    // Starts from all ones and is inverted at the end, as the standard asks; an empty range gives
    // 00000000.
    unsigned crc = 0xFFFFFFFFu;
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    char hex[9];
    snprintf(hex, sizeof hex, "%08x", crc ^ 0xFFFFFFFFu);
    return hex;
}

LogEvent::LogEvent(const char* event) : event_(event) {}

// The comma comes first because Write puts the fields behind the event name: Number("call", 1)
// adds ,"call":1. The key is not escaped, so it must need no escaping.
LogEvent& LogEvent::Raw(const char* key, const std::string& json) {
    fields_ += ",\"";
    fields_ += key;
    fields_ += "\":";
    fields_ += json;
    return *this;
}
LogEvent& LogEvent::Text(const char* key, const char* ansi) { return Raw(key, JsonAnsi(ansi)); }
LogEvent& LogEvent::Text(const char* key, const std::string& ansi) { return Raw(key, JsonAnsi(ansi.c_str())); }
LogEvent& LogEvent::Utf16(const char* key, const unsigned short* units, size_t count) {
    return Raw(key, units ? JsonUtf16(units, count) : std::string("null"));
}
LogEvent& LogEvent::Number(const char* key, long long value) { return Raw(key, std::to_string(value)); }
LogEvent& LogEvent::Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
LogEvent& LogEvent::Null(const char* key) { return Raw(key, "null"); }

void LogEvent::Write() {
    const char* path = LogPath();
    if (!path[0]) return;
    HANDLE lock = LogLock();
    if (lock) WaitForSingleObject(lock, 10000);
    HANDLE file =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        long long seq = LastSequence(file) + 1;
        std::string line = "{\"seq\":" + std::to_string(seq) + ",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                           ",\"tid\":" + std::to_string(GetCurrentThreadId()) +
                           ",\"event\":" + JsonAnsi(event_.c_str()) + fields_ + "}\n";
        LARGE_INTEGER end;
        end.QuadPart = 0;
        SetFilePointerEx(file, end, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, line.data(), (DWORD)line.size(), &written, nullptr);
        CloseHandle(file);
    }
    if (lock) ReleaseMutex(lock);
}

bool ChecksumsWanted() {
    static const bool wanted = ScriptNumber("checksums", 0) != 0;
    return wanted;
}

std::string ChecksumMember(const void* data, size_t size) {
    return ChecksumsWanted() ? ",\"crc32\":\"" + Crc32Hex(data, size) + "\"" : std::string();
}

// Without checksums the member is left out altogether, not written as null.
LogEvent& LogEvent::Checksum(const char* key, const void* data, size_t size) {
    return ChecksumsWanted() ? Text(key, Crc32Hex(data, size)) : *this;
}

const char* ScriptValue(const char* key) {
    auto& script = Script();
    auto it = script.find(key);
    return it == script.end() ? nullptr : it->second.c_str();
}

std::string ScriptText(const char* key, const char* fallback) {
    const char* value = ScriptValue(key);
    return value ? value : fallback;
}

long long ScriptNumber(const char* key, long long fallback) {
    const char* value = ScriptValue(key);
    // An empty value counts as absent here, while ScriptText returns it as an empty text. A value
    // that does not start with a number gives 0, not the fallback.
    return value && *value ? atoll(value) : fallback;
}

std::string ModulePathOf(const void* address) {
    HMODULE module = nullptr;
    // The reference count is left as it is, so the handle needs no FreeLibrary.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)address, &module);
    char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n && n < sizeof path ? std::string(path, n) : std::string();
}
