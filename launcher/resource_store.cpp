// The executable's named RT_RCDATA resources, through a one-entry cache: asking for the size and
// then the bytes of one resource costs one system lookup. The bytes are never copied.
#include "launch.h"

// The one-entry cache: the last name asked for, with its size and bytes (0 and null when the
// executable has no such resource).
struct ResourceCache {
    char cachedName[33];
    uint32_t cachedSize;
    unsigned char* cachedData;
};

// Starts with a name that names no resource, so that the first query of any name looks it up.
static ResourceCache ResourceStore = {"12345678901234567890123456789012", 0, nullptr};

enum { CACHED_NAME_CAPACITY = sizeof(ResourceStore.cachedName) };

// Finds the named RT_RCDATA resource of the executable itself. Returns its size and its bytes
// through the two pointers, or 0 and null when there is none (also for a null name).
static void FindNamedResource(const char* name, uint32_t* size, unsigned char** data) {
    *size = 0;
    *data = nullptr;
    if (!name) return;
    HRSRC found = FindResourceA(nullptr, name, RT_RCDATA);
    if (!found) return;
    HGLOBAL loaded = LoadResource(nullptr, found);
    unsigned char* bytes = loaded ? (unsigned char*)LockResource(loaded) : nullptr;
    if (!bytes) return;
    *size = SizeofResource(nullptr, found);
    *data = bytes;
}

// Refills the cache with the lookup of the name: its size and bytes, or 0 and null when it is not
// found; the name is remembered either way, so that asking again costs nothing.
static void LookUpResource(const char* name) {
    FindNamedResource(name, &ResourceStore.cachedSize, &ResourceStore.cachedData);
    CopyText(ResourceStore.cachedName, CACHED_NAME_CAPACITY, name);
}

// 1 when the name fits the cache (at most 32 characters). A longer name is looked up on every
// query and leaves the cache as it was, so that a cut name can never stand for another resource.
static int Cacheable(const char* name) { return name && TextLength(name) < CACHED_NAME_CAPACITY; }

static int IsCached(const char* name) {
    const char* cached = ResourceStore.cachedName;
    while (*cached && *cached == *name) ++cached, ++name;
    return *cached == *name;
}

// The size and bytes of the named resource: from the cache when the name is the cached one,
// otherwise after one lookup (a name too long for the cache is looked up without touching it).
static void QueryResource(const char* name, uint32_t* size, unsigned char** data) {
    if (!Cacheable(name)) {
        FindNamedResource(name, size, data);
        return;
    }
    if (!IsCached(name)) LookUpResource(name);
    *size = ResourceStore.cachedSize;
    *data = ResourceStore.cachedData;
}

// Size in bytes of the named resource, 0 when the executable has none of that name.
uint32_t GetResourceSize(const char* name) {
    uint32_t size;
    unsigned char* data;
    QueryResource(name, &size, &data);
    return size;
}

// Address of the named resource's bytes, valid until the process ends; null when there is none.
// A resource of zero bytes still gives its (non-null) address.
unsigned char* GetResourceData(const char* name) {
    uint32_t size;
    unsigned char* data;
    QueryResource(name, &size, &data);
    return data;
}

// The named resource as a NUL-terminated text that may be changed in place, or null when it has
// no bytes (size 0 counts as absent). A resource whose bytes hold no NUL would be read past its
// end by every text routine, so it is copied once into a terminated heap buffer that lives until
// the process ends; a terminated one is handed out where it lies.
char* GetResourceText(const char* name) {
    uint32_t size;
    unsigned char* data;
    QueryResource(name, &size, &data);
    if (size == 0 || !data) return nullptr;
    for (uint32_t i = 0; i < size; ++i)
        if (data[i] == 0) return (char*)data;
    char* copy = (char*)MemAlloc((size_t)size + 1);
    if (!copy) return nullptr;
    for (uint32_t i = 0; i < size; ++i) copy[i] = (char)data[i];
    return copy;
}
