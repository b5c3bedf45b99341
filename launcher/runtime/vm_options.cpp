// The VM options that come after the launcher's own: the VMARGS options, then those of the VM
// options files (NAME.vmoptions beside the executable, then the one in the user's folder for the
// application), every one with its %NAME% variables expanded, gathered before the VM starts so
// that a file that cannot be used is reported before anything is shown.
#include "runtime/runtime_internal.h"

// What the variables of one gathering look up: the executable's folder, and the value last
// looked up (kept until the next lookup, since the expansion copies it at once).
struct Lookup {
    char executableFolder[PATH_CAPACITY];
    int haveExecutableFolder;
    char* lastValue;
};

// The value in the ANSI code page, on the heap: as it is where the code page spells it, else, for
// a value that names an existing file or folder, its short form, which the system spells in
// letters every code page has; otherwise with the code page's default characters. Null when the
// heap refuses.
static char* AnsiValue(const wchar_t* value) {
    int utf8 = GetACP() == CP_UTF8;
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, value, -1, nullptr, 0, nullptr,
                                   utf8 ? nullptr : &lossy);
    if (size <= 0) return (char*)MemAlloc(1);
    if (lossy) {
        char shortForm[PATH_CAPACITY];
        wchar_t wide[PATH_CAPACITY];
        DWORD length = GetShortPathNameW(value, wide, PATH_CAPACITY);
        if (length > 0 && length < PATH_CAPACITY && AnsiPathOf(wide, shortForm)) {
            char* copy = (char*)MemAlloc(TextLength(shortForm) + 1);
            if (copy) CopyText(copy, TextLength(shortForm) + 1, shortForm);
            return copy;
        }
    }
    char* text = (char*)MemAlloc((size_t)size);
    if (text) WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, value, -1, text, size, nullptr, nullptr);
    return text;
}

// EXEDIR, the executable's folder, in any letter case; else the environment variable of that name
// (the system compares names without regard to case). Null for an unknown name, or one the heap
// cannot hold.
static const char* LookUpVariable(const char* name, size_t length, void* context) {
    Lookup* lookup = (Lookup*)context;
    MemFree(lookup->lastValue);
    lookup->lastValue = nullptr;
    char own[8];
    if (length == 6) {
        for (size_t i = 0; i < length; ++i) own[i] = name[i];
        own[length] = 0;
        if (EqualsIgnoreCase(own, "EXEDIR")) return lookup->haveExecutableFolder ? lookup->executableFolder : nullptr;
    }
    wchar_t* wideName = (wchar_t*)MemAlloc((length + 1) * sizeof(wchar_t));
    if (!wideName) return nullptr;
    int converted = length ? MultiByteToWideChar(CP_ACP, 0, name, (int)length, wideName, (int)length) : 0;
    wideName[converted > 0 ? converted : 0] = 0;
    DWORD size = converted > 0 ? GetEnvironmentVariableW(wideName, nullptr, 0) : 0;
    wchar_t* value = size ? (wchar_t*)MemAlloc((size_t)size * sizeof(wchar_t)) : nullptr;
    SetLastError(0);
    DWORD got = value ? GetEnvironmentVariableW(wideName, value, size) : 0;
    int known = value && got < size && (got > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND);
    if (known) lookup->lastValue = AnsiValue(value);
    MemFree(value);
    MemFree(wideName);
    return known ? lookup->lastValue : nullptr;
}

// The option with its variables expanded, on the heap, into the list; VM_OPTIONS_DONE, or
// EXPLAIN_VM_OPTIONS_LINE_TOO_LONG when the result is longer than VM_OPTION_LIMIT bytes,
// EXPLAIN_VM_OPTIONS_LINE_TOO_MANY when the list is full (ERROR_VM_NOMEM when the heap refuses).
static int AddExpanded(VmOptionList* list, const char* option, Lookup* lookup) {
    if (list->count >= list->room) return EXPLAIN_VM_OPTIONS_LINE_TOO_MANY;
    char* expanded = (char*)MemAlloc(VM_OPTION_LIMIT + 1);
    if (!expanded) return ERROR_VM_NOMEM;
    if (!ExpandVariables(option, expanded, VM_OPTION_LIMIT + 1, LookUpVariable, lookup)) {
        MemFree(expanded);
        return EXPLAIN_VM_OPTIONS_LINE_TOO_LONG;
    }
    size_t length = TextLength(expanded);
    char* kept = (char*)MemAlloc(length + 1);
    if (kept) CopyText(kept, length + 1, expanded);
    MemFree(expanded);
    if (!kept) return ERROR_VM_NOMEM;
    list->options[list->count++] = kept;
    return VM_OPTIONS_DONE;
}

// A line of a file (UTF-8, length bytes, not terminated) in the ANSI code page, on the heap;
// null when the code page cannot spell every character of it, or the heap refuses.
static char* AnsiLine(const char* line, size_t length) {
    int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, (int)length, nullptr, 0);
    wchar_t* wide = wideLength > 0 ? (wchar_t*)MemAlloc(((size_t)wideLength + 1) * sizeof(wchar_t)) : nullptr;
    if (!wide) return nullptr;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, (int)length, wide, wideLength);
    wide[wideLength] = 0;
    int utf8 = GetACP() == CP_UTF8;
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr,
                                   utf8 ? nullptr : &lossy);
    char* text = size > 0 && !lossy ? (char*)MemAlloc((size_t)size) : nullptr;
    if (text) WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, -1, text, size, nullptr, nullptr);
    MemFree(wide);
    return text;
}

// The whole file on the heap (*size bytes); null with *problem 0 when there is no such file,
// EXPLAIN_VM_OPTIONS_UNREADABLE when it is there but cannot be read (a folder of that name, no
// right to read it, locked by another program), EXPLAIN_VM_OPTIONS_TOO_LARGE past
// VM_OPTIONS_FILE_LIMIT bytes. An empty file gives a block of its own of size 0.
static unsigned char* ReadOptionsFile(const char* path, size_t* size, int* problem) {
    *size = 0;
    *problem = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) *problem = EXPLAIN_VM_OPTIONS_UNREADABLE;
        return nullptr;
    }
    LARGE_INTEGER length;
    unsigned char* data = nullptr;
    if (!GetFileSizeEx(file, &length)) {
        *problem = EXPLAIN_VM_OPTIONS_UNREADABLE;
    } else if (length.QuadPart > VM_OPTIONS_FILE_LIMIT) {
        *problem = EXPLAIN_VM_OPTIONS_TOO_LARGE;
    } else {
        data = (unsigned char*)MemAlloc((size_t)length.QuadPart + 1);
        DWORD got = 0;
        size_t total = 0;
        while (data && total < (size_t)length.QuadPart &&
               ReadFile(file, data + total, (DWORD)((size_t)length.QuadPart - total), &got, nullptr) && got)
            total += got;
        if (!data || total != (size_t)length.QuadPart) {
            MemFree(data);
            data = nullptr;
            *problem = EXPLAIN_VM_OPTIONS_UNREADABLE;
        }
        *size = total;
    }
    CloseHandle(file);
    return data;
}

// Adds the options of the file at path (missing: none); VM_OPTIONS_DONE, or the explanation of
// what makes the file unusable with problem->line naming the line (0 for the file as a whole).
static int AddFileOptions(const char* path, VmOptionList* list, Lookup* lookup, VmOptionsProblem* problem) {
    size_t size = 0;
    int refused = 0;
    unsigned char* data = ReadOptionsFile(path, &size, &refused);
    if (!data) return refused ? refused : VM_OPTIONS_DONE;
    OptionLines lines;
    BeginOptionLines(&lines, data, size);
    int result = VM_OPTIONS_DONE;
    for (;;) {
        const char* line = nullptr;
        size_t length = 0;
        int kind = NextOptionLine(&lines, &line, &length);
        if (kind == OPTION_LINES_END) break;
        problem->line = lines.line;
        if (kind == OPTION_LINE_NOT_UTF8) result = EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8;
        if (kind == OPTION_LINE_TOO_LONG) result = EXPLAIN_VM_OPTIONS_LINE_TOO_LONG;
        if (kind == OPTION_LINE) {
            char* text = AnsiLine(line, length);
            result = text ? AddExpanded(list, text, lookup) : EXPLAIN_VM_OPTIONS_LINE_NOT_IN_CODE_PAGE;
            MemFree(text);
        }
        if (result != VM_OPTIONS_DONE) break;
    }
    MemFree(data);
    if (result == VM_OPTIONS_DONE) problem->line = 0;
    return result;
}

// Gathers the VMARGS options (cut where a space is followed by "-") and, when asked, those of
// the two VM options files, each expanded, into the list, whose room is what the launcher's own
// options leave of QV_MAX_VM_OPTIONS. Returns VM_OPTIONS_DONE; otherwise the message code of the
// failure with problem filled: ERROR_VM_INVALID for VMARGS options that do not fit (more than
// the room, or one longer than VM_OPTION_LIMIT expanded), ERROR_VM_OPTIONS_FILE with the file,
// the line and the explanation for a file that cannot be used, ERROR_VM_NOMEM when the heap
// refuses.
int GatherVmOptions(char* vmArgs, int readFiles, VmOptionList* list, VmOptionsProblem* problem) {
    Lookup lookup = {};
    char baseName[PATH_CAPACITY];
    lookup.haveExecutableFolder = ExecutableFolderAndBaseName(lookup.executableFolder, baseName);
    list->count = 0;
    list->room = MAX_VM_OPTIONS - QV_LAUNCHER_VM_OPTIONS -
                 (RuntimeDiscovery.securityPolicyOption[0] ? QV_SECURITY_MANAGER_VM_OPTIONS : 0);
    problem->file[0] = 0;
    problem->line = 0;
    problem->explanation = 0;
    int result = VM_OPTIONS_DONE;
    char* cursor = vmArgs;
    for (char* option = NextVmArg(&cursor); option && result == VM_OPTIONS_DONE; option = NextVmArg(&cursor))
        result = AddExpanded(list, option, &lookup);
    if (result != VM_OPTIONS_DONE) {
        problem->explanation =
            result == EXPLAIN_VM_OPTIONS_LINE_TOO_MANY ? EXPLAIN_TOO_MANY_VM_OPTIONS : EXPLAIN_VM_OPTION_TOO_LONG;
        MemFree(lookup.lastValue);
        return result == ERROR_VM_NOMEM ? ERROR_VM_NOMEM : ERROR_VM_INVALID;
    }
    char folders[2][PATH_CAPACITY];
    CopyText(folders[0], PATH_CAPACITY, lookup.executableFolder);
    if (!UserDataFolder(folders[1])) folders[1][0] = 0;
    for (int i = 0; readFiles && lookup.haveExecutableFolder && i < 2 && result == VM_OPTIONS_DONE; ++i) {
        if (!folders[i][0] || !JoinPath(problem->file, PATH_CAPACITY, folders[i], "\\") ||
            !AppendText(problem->file, PATH_CAPACITY, baseName) ||
            !AppendText(problem->file, PATH_CAPACITY, QV_VMOPTIONS_EXTENSION))
            continue;
        result = AddFileOptions(problem->file, list, &lookup, problem);
    }
    MemFree(lookup.lastValue);
    if (result == VM_OPTIONS_DONE) {
        problem->file[0] = 0;
        return VM_OPTIONS_DONE;
    }
    if (result == ERROR_VM_NOMEM) return ERROR_VM_NOMEM;
    problem->explanation = result;
    return ERROR_VM_OPTIONS_FILE;
}

// Shows the failure of a gathering: ERROR_VM_OPTIONS_FILE naming the file, and below an empty
// line what is wrong with it (naming the line); any other code as a VM creation failure with its
// explanation. Returns the code.
int ShowVmOptionsFailure(int code, const VmOptionsProblem* problem) {
    if (code != ERROR_VM_OPTIONS_FILE) return ShowVmCreationFailure(code, problem->explanation);
    WideChar report[REPORT_CAPACITY];
    WideChar* file = NewWideFromBytes(problem->file, 0);
    FormatMessageText(report, REPORT_CAPACITY, MessageText(code), file);
    MemFree(file);
    WideChar line[16], below[MESSAGE_CAPACITY];
    unsigned number = problem->line, digits = 0;
    WideChar reversed[16];
    do reversed[digits++] = (WideChar)('0' + number % 10);
    while ((number /= 10) && digits < 15);
    for (unsigned i = 0; i < digits; ++i) line[i] = reversed[digits - 1 - i];
    line[digits] = 0;
    FormatMessageText(below, MESSAGE_CAPACITY, MessageText(problem->explanation), line);
    AppendWide(report, REPORT_CAPACITY, u"\r\n\r\n");
    AppendWide(report, REPORT_CAPACITY, below);
    NoteFailure(code);
    ShowWarning(report);
    return code;
}
