// Box watcher for the Wine scenarios: starts one process as a job file describes it, records every
// message box that process shows, presses a button on each (OK, or the job's answer), waits for
// the process and writes a result file (JSON) with the full 32-bit exit code and, per box, the
// caption and text as the user reads them (UTF-16) and as an ANSI program reads them, the
// buttons, and where the box stands on the screen.
//
//   boxwatch.exe JOBFILE RESULTFILE            run and watch one process
//   boxwatch.exe --reg JOBFILE RESULTFILE      apply registry deletions and values
//   boxwatch.exe --set-event NAME RESULTFILE   set a named event (releases a waiting test double)
//   boxwatch.exe --demo-box CAPHEX TEXTHEX CODE  show one warning box, then exit with CODE
//   boxwatch.exe --record-open FILE ARG...     append the arguments (UTF-8, one line) to FILE: the
//                                              prefix's browser stand-in, what a page is opened with
//
// Job files are UTF-8 lines "key arg arg...", each text argument hex-encoded so that spaces,
// quotes and non-ASCII bytes need no escaping. Results are written whatever happens; a failure
// of the watcher itself is reported in the "error" field, and the watcher's own exit code is 0
// when the result file was written, 2 otherwise.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "4142" gives "AB"; an odd last digit is dropped. The result may
// hold NUL bytes, which is why it is a std::string and not a C string.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

std::string ToHex(const char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // Through a signed char a byte such as 0x93 would be negative and index before the digits.
        unsigned char c = static_cast<unsigned char>(data[i]);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The first call measures and the second converts. The length is passed explicitly, so no NUL is
// counted and embedded ones survive. Empty text returns early because MultiByteToWideChar fails on
// a length of 0.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string WideHex(const wchar_t* data, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(data[i] & 0xFF));
        bytes.push_back(static_cast<char>((data[i] >> 8) & 0xFF));
    }
    return ToHex(bytes.data(), bytes.size());
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7e) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Reads a job file into lines of space-separated words; false when it cannot be read.
bool ReadJob(const char* path, std::vector<std::vector<std::string>>* lines) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::string all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
    std::fclose(file);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and stops the
        // loop.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        size_t pos = 0;
        // The comparison includes the line's end so that an empty last word is kept, as are empty
        // words between two spaces. Positions therefore hold when an argument is empty: "set 32 K
        // 1 W " gives seven words, with the name and the data empty.
        while (pos <= line.size()) {
            size_t space = line.find(' ', pos);
            if (space == std::string::npos) space = line.size();
            words.push_back(line.substr(pos, space - pos));
            pos = space + 1;
        }
        // Blank lines and lines that begin with a space are dropped here, so callers may use
        // words[0] without a check.
        if (!words.empty() && !words[0].empty()) lines->push_back(words);
    }
    return true;
}

// Writes the result text to its file through a temporary name, so that a reader never sees half.
bool WriteResult(const char* path, const std::string& json) {
    std::string temporary = std::string(path) + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    std::fwrite(json.data(), 1, json.size(), file);
    std::fclose(file);
    return MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING) != 0;
}

// One box seen in the watched process. The entry stays after the window has closed, marked gone,
// because Windows can give the same handle value to a later box, which must then count as new.
struct Box {
    HWND window;
    DWORD seenAt;
    DWORD pressedAt;
    bool pressed;
    bool gone;
};

// What CollectBox needs, handed through the single parameter of EnumWindows. The list and the JSON
// text belong to RunAndWatch, which presses and retires the boxes that CollectBox adds.
struct WatchState {
    DWORD processId;
    std::vector<Box>* boxes;
    std::string* json;
    DWORD startTick;
};

// Collects the box's buttons as JSON pairs [ID, "UTF-16 hex of the label"].
BOOL CALLBACK CollectButton(HWND child, LPARAM parameter) {
    std::string* json = reinterpret_cast<std::string*>(parameter);
    wchar_t className[64] = {0};
    GetClassNameW(child, className, 64);
    if (lstrcmpiW(className, L"Button") != 0 || !IsWindowVisible(child)) return TRUE;
    wchar_t label[256] = {0};
    int length = GetWindowTextW(child, label, 256);
    char head[32];
    std::snprintf(head, sizeof head, "[%d, \"", GetDlgCtrlID(child));
    if (json->size() > 1) *json += ", ";
    *json += head + WideHex(label, static_cast<size_t>(length > 0 ? length : 0)) + "\"]";
    return TRUE;
}

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
    WatchState* state = reinterpret_cast<WatchState*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != state->processId || !IsWindowVisible(window)) return TRUE;
    char className[64] = {0};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0) return TRUE;
    for (const Box& box : *state->boxes) {
        if (box.window == window && !box.gone) return TRUE;
    }
    static char caption[65536];
    static char text[65536];
    static wchar_t wideCaption[65536];
    static wchar_t wideText[65536];
    int captionLength = GetWindowTextA(window, caption, sizeof caption);
    int textLength = static_cast<int>(GetDlgItemTextA(window, 0xFFFF, text, sizeof text));
    int wideCaptionLength = GetWindowTextW(window, wideCaption, 65536);
    int wideTextLength = static_cast<int>(GetDlgItemTextW(window, 0xFFFF, wideText, 65536));
    if (captionLength < 0) captionLength = 0;
    if (textLength < 0) textLength = 0;
    if (wideCaptionLength < 0) wideCaptionLength = 0;
    if (wideTextLength < 0) wideTextLength = 0;
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    std::string buttons = "[";
    EnumChildWindows(window, CollectButton, reinterpret_cast<LPARAM>(&buttons));
    buttons += "]";
    DWORD now = GetTickCount();
    state->boxes->push_back(Box{window, now, 0, false, false});
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "\"t_ms\": %lu, \"rect\": [%ld, %ld, %ld, %ld]",
                  static_cast<unsigned long>(now - state->startTick), rect.left, rect.top, rect.right, rect.bottom);
    if (state->boxes->size() > 1) *state->json += ", ";
    *state->json += "{\"caption_hex\": \"" + ToHex(caption, static_cast<size_t>(captionLength)) +
                    "\", \"text_hex\": \"" + ToHex(text, static_cast<size_t>(textLength)) + "\", \"caption_w\": \"" +
                    WideHex(wideCaption, static_cast<size_t>(wideCaptionLength)) + "\", \"text_w\": \"" +
                    WideHex(wideText, static_cast<size_t>(wideTextLength)) + "\", \"buttons\": " + buttons + ", " +
                    numbers + "}";
    return TRUE;
}

int RunAndWatch(const char* jobPath, const char* resultPath) {
    std::vector<std::vector<std::string>> lines;
    std::string error;
    std::wstring commandLine, directory;
    std::vector<std::pair<std::wstring, std::wstring>> sets;
    std::vector<std::wstring> unsets;
    DWORD holdMs = 0, timeoutMs = 60000;
    WPARAM answer = IDOK;
    bool press = true;
    if (!ReadJob(jobPath, &lines)) error = "cannot read the job file";
    for (const auto& words : lines) {
        const std::string& key = words[0];
        std::string a = words.size() > 1 ? words[1] : "";
        std::string b = words.size() > 2 ? words[2] : "";
        if (key == "cmdline")
            commandLine = Wide(FromHex(a));
        else if (key == "cwd")
            directory = Wide(FromHex(a));
        else if (key == "env-set")
            sets.emplace_back(Wide(FromHex(a)), Wide(FromHex(b)));
        else if (key == "env-unset")
            unsets.push_back(Wide(FromHex(a)));
        else if (key == "hold")
            holdMs = static_cast<DWORD>(std::strtoul(a.c_str(), nullptr, 10));
        else if (key == "timeout")
            timeoutMs = static_cast<DWORD>(std::strtoul(a.c_str(), nullptr, 10));
        else if (key == "press")
            press = a != "0";
        else if (key == "answer")
            answer = static_cast<WPARAM>(std::strtoul(a.c_str(), nullptr, 10));
    }

    // The child's environment: the watcher's own, with the job's changes (names without case).
    std::vector<std::wstring> entries;
    wchar_t* own = GetEnvironmentStringsW();
    for (wchar_t* p = own; p && *p; p += wcslen(p) + 1) entries.emplace_back(p);
    if (own) FreeEnvironmentStringsW(own);
    auto sameName = [](const std::wstring& entry, const std::wstring& name) {
        size_t equals = entry.find(L'=', entry.empty() ? 0 : 1);  // "=C:=..." keeps its first '='
        return equals == name.size() && CompareStringOrdinal(entry.c_str(), static_cast<int>(equals), name.c_str(),
                                                             static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    };
    auto drop = [&](const std::wstring& name) {
        for (size_t i = 0; i < entries.size();) {
            if (sameName(entries[i], name))
                entries.erase(entries.begin() + static_cast<long>(i));
            else
                ++i;
        }
    };
    for (const auto& name : unsets) drop(name);
    for (const auto& set : sets) {
        drop(set.first);
        entries.push_back(set.first + L"=" + set.second);
    }
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    std::string json = "{";
    std::string boxesJson;
    std::vector<Box> boxes;
    DWORD exitCode = 0;
    bool started = false, timedOut = false;
    DWORD processId = 0;
    DWORD startTick = GetTickCount();
    if (error.empty()) {
        STARTUPINFOW startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        std::memset(&process, 0, sizeof process);
        std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
        mutableLine.push_back(L'\0');
        if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &block[0],
                            directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "CreateProcessW failed: %lu", GetLastError());
            error = buffer;
        } else {
            started = true;
            processId = process.dwProcessId;
            WatchState state{processId, &boxes, &boxesJson, startTick};
            for (;;) {
                DWORD waited = WaitForSingleObject(process.hProcess, 10);
                EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&state));
                DWORD now = GetTickCount();
                for (Box& box : boxes) {
                    if (box.gone) continue;
                    if (!IsWindow(box.window)) {
                        box.gone = true;
                        continue;
                    }
                    // A button is pressed, never the box closed: under Wine a closed OK-only box
                    // returns IDCANCEL.
                    bool due = press && now - box.seenAt >= holdMs && (!box.pressed || now - box.pressedAt > 2000);
                    if (due) {
                        PostMessageA(box.window, WM_COMMAND, answer, 0);
                        box.pressed = true;
                        box.pressedAt = now;
                    }
                }
                if (waited == WAIT_OBJECT_0) break;
                if (now - startTick > timeoutMs) {
                    timedOut = true;
                    TerminateProcess(process.hProcess, 0xDEAD);
                    WaitForSingleObject(process.hProcess, 5000);
                    break;
                }
            }
            GetExitCodeProcess(process.hProcess, &exitCode);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    char numbers[240];
    std::snprintf(
        numbers, sizeof numbers,
        "\"acp\": %u, \"screen\": [%d, %d], \"started\": %s, \"exit_code\": %lu, \"timed_out\": %s, \"pid\": %lu, "
        "\"elapsed_ms\": %lu",
        GetACP(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), started ? "true" : "false",
        static_cast<unsigned long>(exitCode), timedOut ? "true" : "false", static_cast<unsigned long>(processId),
        static_cast<unsigned long>(GetTickCount() - startTick));
    json += numbers;
    json += ", \"boxes\": [" + boxesJson + "], \"error\": " + JsonText(error) + "}\n";
    return WriteResult(resultPath, json) ? 0 : 2;
}

HKEY RootOf(std::wstring* path) {
    static const struct {
        const wchar_t* prefix;
        HKEY root;
    } roots[] = {{L"HKLM\\", HKEY_LOCAL_MACHINE},
                 {L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
                 {L"HKCU\\", HKEY_CURRENT_USER},
                 {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
    for (const auto& r : roots) {
        size_t n = wcslen(r.prefix);
        if (path->size() >= n && CompareStringOrdinal(path->c_str(), static_cast<int>(n), r.prefix, static_cast<int>(n),
                                                      TRUE) == CSTR_EQUAL) {
            path->erase(0, n);
            return r.root;
        }
    }
    return HKEY_LOCAL_MACHINE;
}

// Any other word gives 0, which leaves the choice of registry view to the system's default for
// this process.
REGSAM ViewOf(const std::string& view) {
    if (view == "32") return KEY_WOW64_32KEY;
    if (view == "64") return KEY_WOW64_64KEY;
    return 0;
}

// Deletes a key and everything below it in the given view; an absent key is no error.
LONG DeleteTree(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY key;
    LONG status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WRITE | view, &key);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    for (;;) {
        wchar_t name[512];
        // Set anew on each pass, because the call replaces it with the length of the name found.
        DWORD length = 512;
        // The index stays 0: each deleted subkey moves the next one to the front.
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Going on after a failure would find the same subkey for ever. The failure is not lost,
        // since a key that still has subkeys cannot be deleted and the last call reports that.
        if (DeleteTree(root, path + L"\\" + name, view) != ERROR_SUCCESS) break;
    }
    // Closed before the deletion, as a deleted key lingers until its last handle is closed.
    RegCloseKey(key);
    return RegDeleteKeyExW(root, path.c_str(), view, 0);
}

int ApplyRegistry(const char* jobPath, const char* resultPath) {
    std::vector<std::vector<std::string>> lines;
    std::string error;
    if (!ReadJob(jobPath, &lines)) error = "cannot read the job file";
    for (const auto& words : lines) {
        if (!error.empty()) break;
        const std::string& key = words[0];
        std::string view = words.size() > 1 ? words[1] : "";
        std::wstring path = Wide(FromHex(words.size() > 2 ? words[2] : ""));
        HKEY root = RootOf(&path);
        if (key == "delete") {
            LONG status = DeleteTree(root, path, ViewOf(view));
            if (status != ERROR_SUCCESS) error = "delete failed: " + FromHex(words[2]);
        } else if (key == "set" && words.size() >= 7) {
            // set VIEW KEY NAME TYPE API DATA: API W stores the bytes as they are, A goes
            // through RegSetValueExA (as an ANSI program would write them).
            HKEY handle;
            LONG status =
                RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | ViewOf(view), nullptr, &handle, nullptr);
            if (status == ERROR_SUCCESS) {
                std::string name = FromHex(words[3]);
                DWORD type = static_cast<DWORD>(std::strtoul(words[4].c_str(), nullptr, 10));
                std::string data = FromHex(words[6]);
                const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data());
                if (words[5] == "A") {
                    std::string ansiName;
                    std::wstring wideName = Wide(name);
                    int n = WideCharToMultiByte(CP_ACP, 0, wideName.c_str(), -1, nullptr, 0, nullptr, nullptr);
                    ansiName.resize(static_cast<size_t>(n > 0 ? n : 1));
                    WideCharToMultiByte(CP_ACP, 0, wideName.c_str(), -1, &ansiName[0], n, nullptr, nullptr);
                    status = RegSetValueExA(handle, name.empty() ? nullptr : ansiName.c_str(), 0, type, bytes,
                                            static_cast<DWORD>(data.size()));
                } else {
                    std::wstring wideName = Wide(name);
                    status = RegSetValueExW(handle, name.empty() ? nullptr : wideName.c_str(), 0, type, bytes,
                                            static_cast<DWORD>(data.size()));
                }
                RegCloseKey(handle);
            }
            if (status != ERROR_SUCCESS) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "set failed (%ld): ", status);
                error = buffer + FromHex(words[2]);
            }
        }
    }
    return WriteResult(resultPath, "{\"error\": " + JsonText(error) + "}\n") ? 0 : 2;
}

// Only opens an event that exists and never creates one, so a call made before the other process
// has created it reports "no such event". The exit code is still 0, and callers have to read the
// error field.
int SetNamedEvent(const char* name, const char* resultPath) {
    std::string error;
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!event) {
        error = "no such event";
    } else {
        if (!SetEvent(event)) error = "SetEvent failed";
        CloseHandle(event);
    }
    return WriteResult(resultPath, "{\"error\": " + JsonText(error) + "}\n") ? 0 : 2;
}

// Appends the arguments after FILE, exactly as the system split them, as one UTF-8 line joined by
// tabs; 0 when it was written.
int RecordOpen(void) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 3) return 2;
    std::string line;
    for (int i = 3; i < count; ++i) {
        std::wstring argument = arguments[i];
        int n = WideCharToMultiByte(CP_UTF8, 0, argument.c_str(), static_cast<int>(argument.size()), nullptr, 0,
                                    nullptr, nullptr);
        std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, argument.c_str(), static_cast<int>(argument.size()), &utf8[0], n, nullptr,
                                nullptr);
        line += (i > 3 ? "\t" : "") + utf8;
    }
    line += "\n";
    HANDLE file = CreateFileW(arguments[2], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--record-open") == 0) return RecordOpen();
    if (argc == 5 && std::strcmp(argv[1], "--demo-box") == 0) {
        std::string caption = FromHex(argv[2]), text = FromHex(argv[3]);
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), 0x10030);
        ExitProcess(static_cast<UINT>(std::strtoul(argv[4], nullptr, 0)));
    }
    if (argc == 4 && std::strcmp(argv[1], "--reg") == 0) return ApplyRegistry(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--set-event") == 0) return SetNamedEvent(argv[2], argv[3]);
    if (argc == 3) return RunAndWatch(argv[1], argv[2]);
    std::fputs(
        "usage: boxwatch JOB RESULT | --reg JOB RESULT | --set-event NAME RESULT | "
        "--demo-box CAPHEX TEXTHEX CODE | --record-open FILE ARG...\n",
        stderr);
    return 2;
}
