// Existence tests, the environment and the executable's version, as runtime
// discovery needs them.
#include "runtime/runtime_internal.h"

// 1 when the path's attributes can be read and include the directory attribute.
int IsDirectory(const char* path) {
    if (!path || !*path) return 0;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// 1 when something (file or directory) exists under the path.
int PathExists(const char* path) {
    if (!path || !*path) return 0;
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// 1 when the path is absolute (a drive and a backslash, or a UNC name): a relative PATH entry
// (".", an empty one, "bin", "C:bin") would be looked up from the current directory.
int IsAbsolutePath(const char* path) {
    if (path[0] == '\\' && path[1] == '\\') return 1;
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// target = first + second. A result that does not fit is never cut into a path that names
// something else: target is emptied and 0 returned.
int JoinPath(char* target, size_t capacity, const char* first, const char* second) {
    if (CopyText(target, capacity, first) && AppendText(target, capacity, second)) return 1;
    if (capacity) target[0] = 0;
    return 0;
}

// The whole value of an environment variable in a new heap text that the caller frees, however
// long it is; null when the variable is unset or the heap refuses.
char* ReadEnvironment(const char* name) {
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    for (int attempt = 0; size && attempt < 4; ++attempt) {
        char* value = (char*)MemAlloc(size);
        if (!value) return nullptr;
        SetLastError(0);
        DWORD length = GetEnvironmentVariableA(name, value, size);
        if (length < size) {
            if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                MemFree(value);
                return nullptr;
            }
            return value;
        }
        MemFree(value);
        size = length;  // it grew meanwhile: the new size holds it
    }
    return nullptr;
}

// Sets PATH to the directory, ";" and PATH's current value, all of it (an unset PATH counts as
// empty). An empty directory changes nothing. When the heap refuses, PATH stays as it was.
void PrependToPath(const char* directory) {
    if (!directory || !*directory) return;
    char* old = ReadEnvironment("PATH");
    size_t size = TextLength(directory) + 1 + TextLength(old) + 1;
    char* value = (char*)MemAlloc(size);
    if (value) {
        CopyText(value, size, directory);
        AppendText(value, size, ";");
        AppendText(value, size, old);
        SetEnvironmentVariableA("PATH", value);
        MemFree(value);
    }
    MemFree(old);
}

// Appends the decimal digits of the value.
static void AppendDecimal(char* target, size_t capacity, unsigned value) {
    char digits[12];
    int count = 0;
    do digits[count++] = (char)('0' + value % 10);
    while ((value /= 10) && count < 11);
    char text[12];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = 0;
    AppendText(target, capacity, text);
}

// The executable's file version as "%d.%d.%d.%d" from the fixed file information of its version
// resource (RT_VERSION 1). Without that resource, or when it is too short or lacks the fixed
// information's signature, the buffer is left empty.
void FileVersionText(char* buffer, size_t size) {
    enum { FIXED_INFO_OFFSET = 40, FIXED_INFO_SIZE = 52, FIXED_INFO_SIGNATURE = 0xFEEF04BD };
    if (!buffer || !size) return;
    buffer[0] = 0;
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION);
    if (!found) return;
    DWORD length = SizeofResource(nullptr, found);
    HGLOBAL loaded = LoadResource(nullptr, found);
    const unsigned char* data = loaded ? (const unsigned char*)LockResource(loaded) : nullptr;
    if (!data || length < FIXED_INFO_OFFSET + FIXED_INFO_SIZE) return;
    const unsigned char* fixed = data + FIXED_INFO_OFFSET;
    // the signature, then (after the structure version) the file version's two words
    DWORD word[3] = {ReadLittleEndian32(fixed), ReadLittleEndian32(fixed + 8), ReadLittleEndian32(fixed + 12)};
    if (word[0] != FIXED_INFO_SIGNATURE) return;
    unsigned half[4] = {word[1] >> 16, word[1] & 0xFFFF, word[2] >> 16, word[2] & 0xFFFF};
    for (int i = 0; i < 4; ++i) {
        if (i) AppendText(buffer, size, ".");
        AppendDecimal(buffer, size, half[i]);
    }
}
