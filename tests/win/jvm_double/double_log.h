// The event log and the scenario script shared by the test doubles of the runtime's DLLs.
//
// Events are JSON objects, one a line, appended to the file named by QUORVEL_DOUBLE_LOG under a
// lock that every process of a scenario shares, each with a sequence number that runs on across
// processes and DLLs. The script is the key=value file named by QUORVEL_DOUBLE_SCRIPT.
#pragma once

#include <windows.h>

#include <string>

// One event under construction: Field() and friends append members, Write() adds seq, pid, tid
// and the event name in front and appends the line to the log. Without a log file it does nothing.
class LogEvent {
  public:
    explicit LogEvent(const char* event);
    LogEvent& Text(const char* key, const char* ansi);  // ANSI text, or null
    LogEvent& Text(const char* key, const std::string& ansi);
    LogEvent& Utf16(const char* key, const unsigned short* units, size_t count);  // Java chars
    LogEvent& Number(const char* key, long long value);
    LogEvent& Bool(const char* key, bool value);
    LogEvent& Null(const char* key);
    LogEvent& Raw(const char* key, const std::string& json);             // an already encoded value
    LogEvent& Checksum(const char* key, const void* data, size_t size);  // CRC-32, when asked for
    void Write();

  private:
    std::string fields_;
    std::string event_;
};

// JSON encodings of texts: ANSI bytes through the process code page, UTF-16 units exactly
// (non-ASCII as \u escapes, so that lone surrogates survive).
std::string JsonAnsi(const char* ansi);
std::string JsonUtf16(const unsigned short* units, size_t count);

// CRC-32 (the zlib polynomial) of a byte range, as 8 lower-case hex digits.
std::string Crc32Hex(const void* data, size_t size);

// The JNI double logs the CRC-32 of the byte ranges it is handed (classes, arrays) only when the
// script asks for it with checksums=1: over a large payload the sums cost more than the start.
bool ChecksumsWanted();
// ',"crc32":"..."' of the range when checksums are wanted, else empty: for encoded records.
std::string ChecksumMember(const void* data, size_t size);

// The scenario script. Lookups load it on first use; a missing file gives the defaults.
const char* ScriptValue(const char* key);  // null when the key is absent
std::string ScriptText(const char* key, const char* fallback);
long long ScriptNumber(const char* key, long long fallback);

// The full path of the module that holds the given address.
std::string ModulePathOf(const void* address);
