// The registry way of runtime discovery: the runtime that an installer registered as current
// under HKEY_LOCAL_MACHINE. No view is named, so a 32-bit launcher reads the 32-bit view and a
// 64-bit one the 64-bit view, as the system gives each process by default.
#include "runtime/runtime_internal.h"

// Reads a registry value of any type as a text into value (PATH_CAPACITY bytes). The data may
// come without a NUL: it is terminated here, and never read past PATH_CAPACITY bytes. Returns 0
// when the value is missing, does not fit, or its text would not fit the buffer whole.
static int ReadRegistryText(HKEY key, const char* name, char* value) {
    char data[PATH_CAPACITY + 1];
    DWORD size = PATH_CAPACITY;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)data, &size) != ERROR_SUCCESS) return 0;
    if (size > PATH_CAPACITY) return 0;
    data[size] = 0;
    return CopyText(value, PATH_CAPACITY, data);
}

// Cuts a path at its last backslash in place; a path without one becomes empty.
static void CutAtLastBackslash(char* path) {
    if (!CutAtLastChar(path, '\\')) path[0] = 0;
}

// Follows baseKey's "CurrentVersion" to its subkey and takes "RuntimeLib" (the registered
// jvm.dll) and "JavaHome": fills vmDirectory, binDirectory, extDirectory and runtimeDirectory
// and sets JAVA_HOME. Returns REGISTRY_FOUND, or REGISTRY_STOPPED at the first step that fails;
// a stop at the "JavaHome" read leaves the directories taken from "RuntimeLib". A version name
// that does not fit the 128-byte key name is a failure: a cut name would open another key.
int RegistryWay(const char* baseKey) {
    char keyName[REGISTRY_KEY_CAPACITY];
    char version[PATH_CAPACITY];
    char value[PATH_CAPACITY];
    HKEY key;
    if (!CopyText(keyName, sizeof keyName, baseKey)) return REGISTRY_STOPPED;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return REGISTRY_STOPPED;
    int read = ReadRegistryText(key, "CurrentVersion", version);
    RegCloseKey(key);
    if (!read) return REGISTRY_STOPPED;
    if (!AppendText(keyName, sizeof keyName, "\\") || !AppendText(keyName, sizeof keyName, version))
        return REGISTRY_STOPPED;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return REGISTRY_STOPPED;
    int result = REGISTRY_STOPPED;
    if (ReadRegistryText(key, "RuntimeLib", value)) {
        CopyText(RuntimeDiscovery.vmDirectory, PATH_CAPACITY, value);
        CutAtLastBackslash(RuntimeDiscovery.vmDirectory);
        CopyText(RuntimeDiscovery.binDirectory, PATH_CAPACITY, RuntimeDiscovery.vmDirectory);
        CutAtLastBackslash(RuntimeDiscovery.binDirectory);
        if (ReadRegistryText(key, "JavaHome", value)) {
            JoinPath(RuntimeDiscovery.extDirectory, PATH_CAPACITY, value, "\\lib\\ext");
            CopyText(RuntimeDiscovery.runtimeDirectory, PATH_CAPACITY, value);
            SetEnvironmentVariableA("JAVA_HOME", value);
            result = REGISTRY_FOUND;
        }
    }
    RegCloseKey(key);
    return result;
}
