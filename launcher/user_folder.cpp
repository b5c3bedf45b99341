// Where the application's own files are looked for and written: beside the executable, and in
// the user's own folder for the application under the local application data. One place says
// what that folder is, for the log file and for the VM options files alike.
#include "launch.h"
#include <shlobj.h>

// The executable's folder into folder (without a trailing backslash) and its file name without
// the extension into baseName, each of PATH_CAPACITY bytes. Returns 0, both emptied, when the
// executable's path is unknown or has no folder.
int ExecutableFolderAndBaseName(char* folder, char* baseName) {
    folder[0] = baseName[0] = 0;
    int complete = 0;
    ReadExecutablePath(folder, &complete);
    char* lastBackslash = complete ? FindLastChar(folder, '\\') : nullptr;
    if (!lastBackslash || !lastBackslash[1]) {
        folder[0] = 0;
        return 0;
    }
    CopyText(baseName, PATH_CAPACITY, lastBackslash + 1);
    *lastBackslash = 0;
    CutAtLastChar(baseName, '.');
    return 1;
}

// 1 when the path begins with a drive and a backslash or is a UNC name: a relative one would
// name a folder under wherever the program was started from.
static int IsAbsoluteWide(const wchar_t* path) {
    if (path[0] == L'\\' && path[1] == L'\\') return 1;
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
           path[2] == L'\\';
}

// The user's local application data folder, in UTF-16: the LOCALAPPDATA variable when it names an
// absolute folder (every Windows since Vista sets it for the user), else what the shell says the
// folder is. 0 when neither can tell.
static int LocalAppDataFolder(wchar_t* folder) {
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, PATH_CAPACITY);
    if (length > 0 && length < PATH_CAPACITY && IsAbsoluteWide(folder)) return 1;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) &&
        IsAbsoluteWide(folder))
        return 1;
    folder[0] = 0;
    return 0;
}

// The application's folder under the user's local application data, LOCALAPPDATA\NAME with NAME
// the executable's file name without its extension, into buffer of PATH_CAPACITY bytes in the
// ANSI code page (the short form of the local application data folder where the code page cannot
// spell it). The folder need not exist. Returns 0, with an empty buffer, when the executable's
// name or the local application data folder is unknown, or the path would not fit whole.
int UserDataFolder(char* buffer) {
    char folder[PATH_CAPACITY], baseName[PATH_CAPACITY];
    wchar_t local[PATH_CAPACITY];
    buffer[0] = 0;
    if (!ExecutableFolderAndBaseName(folder, baseName) || !LocalAppDataFolder(local)) return 0;
    if (!AnsiPathOf(local, buffer)) {
        buffer[0] = 0;
        return 0;
    }
    size_t length = TextLength(buffer);
    if (length && buffer[length - 1] == '\\') buffer[length - 1] = 0;
    if (AppendText(buffer, PATH_CAPACITY, "\\") && AppendText(buffer, PATH_CAPACITY, baseName)) return 1;
    buffer[0] = 0;
    return 0;
}
