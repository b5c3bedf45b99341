// Procedures shared by the runtime subsystem's own files (discovery, VM creation, the bridge);
// in the launcher only.
#pragma once

#include "launch.h"
#include "messages.h"
#include "runtime/runtime.h"

enum {
    MAX_VM_OPTIONS = QV_MAX_VM_OPTIONS,  // VM options passed besides the hooks (format.h)
    VM_OUTPUT_CAPACITY = 1024,           // what the VM printed while it was being created
    RELEASE_READ_LIMIT = 8192,           // bytes of a runtime's "release" file looked at
    SECURITY_MANAGER_LAST_VERSION = 23   // Java 24 and later refuse a security manager
};

// Files and environment (runtime/file_system.cpp).
int IsDirectory(const char* path);
int PathExists(const char* path);
int IsAbsolutePath(const char* path);
int JoinPath(char* target, size_t capacity, const char* directory, const char* name);
char* ReadEnvironment(const char* name);  // the whole value on the heap, or null when unset
void PrependToPath(const char* directory);
void FileVersionText(char* buffer, size_t size);

// Runtime search (runtime/registry_way.cpp).
enum RegistryWayResult { REGISTRY_FOUND = 0, REGISTRY_STOPPED = 1 };
int RegistryWay(const char* baseKey);

// The VM's printed words (runtime/vm_output.cpp).
void BeginVmOutputCapture(HMODULE vmLibrary);
void EndVmOutputCapture(void);
void ClearVmOutput(void);
DWORD VmCreatorThreadId(void);  // runtime/vm_create.cpp
void JNICALL VmExitDuringCreation(jint status);
void JNICALL VmAbortDuringCreation(void);
jint JNICALL CaptureVmOutput(void* stream, const char* format, va_list arguments);
