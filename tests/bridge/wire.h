// The message format that the two halves of the JNI bridge speak over TCP (see README.md):
// frames of a 32-bit little-endian body length followed by the body, whose first byte is the
// message kind. Both halves are little-endian machines, so numbers travel in their native order.
// Compiles for mingw (i686, x86_64) and for the Linux host.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/jni_interface.h"

// The operation code of a JNIEnv function is its slot number in the function table, the same
// on both halves whatever the pointer size.
#define BRIDGE_SLOT(name) ((uint32_t)(offsetof(struct JNINativeInterface_, name) / sizeof(void*)))

enum BridgeKind {
    KIND_HELLO_CONTROL = 1,   // first frame of the control connection
    KIND_HELLO_THREAD = 2,    // first frame of a connection of an ordinary Windows thread
    KIND_HELLO_SHADOW = 3,    // first frame of a shadow thread's connection: u32 token
    KIND_REQUEST = 10,        // Windows -> Linux: u32 operation, its arguments
    KIND_REPLY = 11,          // Linux -> Windows: u64 value, u8 exception pending, blob
    KIND_CALLBACK = 12,       // Linux -> Windows: call a registered native (see README.md)
    KIND_RETURN = 13,         // Windows -> Linux: u64 value of the native that returned
    KIND_PRINT = 14,          // Linux -> Windows: text for the VM's print hook
    KIND_EXIT = 15,           // Linux -> Windows (control): u32 status, end the process with it
    KIND_SHADOW = 16,         // Linux -> Windows (control): u32 token, start a shadow thread
    KIND_POST = 17,           // Windows -> Linux: a REQUEST that gets no REPLY (calls that give nothing)
    KIND_OUTPUT = 18,         // Linux -> Windows (control): u8 stream (1 out, 2 err; 0: all sent), blob
    KIND_CONSOLE_EVENT = 19,  // Windows -> Linux (control): u32 console control event (CTRL_C_EVENT ...)
    KIND_OUTPUT_SENT = 20     // Linux -> Windows (a thread's connection): u32 KIND_OUTPUT frames sent so far
};

// Operations of the invocation interface, above every JNIEnv slot.
enum BridgeOperation {
    OP_CREATE = 1000,  // u32 version, u8 ignoreUnrecognized, u32 n, n texts
    OP_ATTACH = 1001,  // u8 daemon, text name
    OP_DETACH = 1002,
    OP_DESTROY = 1003,
    OP_CONSOLE = 1004  // from now on the VM's standard output and error travel as KIND_OUTPUT
};

enum { BRIDGE_MAX_FRAME = 256u * 1024u * 1024u, BRIDGE_MAX_ARGS = 256, BRIDGE_STUBS = 64 };

// Every connection begins with the server's session key (raw bytes, before any frame); the
// server makes it at start from the system's random source and hands it to the test that started
// it, which passes it to the Windows side as hex digits in QUORVEL_BRIDGE_SERVER.
enum { BRIDGE_KEY_SIZE = 32 };

// Reads exactly 2 * BRIDGE_KEY_SIZE hex digits (either case) into the key. Returns 0, the key
// left undefined, when the text is shorter or longer or holds anything else.
static inline int WireKeyFromHex(const char* hex, size_t length, uint8_t key[BRIDGE_KEY_SIZE]) {
    if (!hex || length != 2 * BRIDGE_KEY_SIZE) return 0;
    for (size_t i = 0; i < length; i++) {
        char c = hex[i];
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) return 0;
        if (i % 2 == 0)
            key[i / 2] = (uint8_t)(v << 4);
        else
            key[i / 2] |= (uint8_t)v;
    }
    return 1;
}

// A growable frame buffer: written from the front when sending, read from the front when
// receiving. A read past the end sets `failed` and yields zeros, never reads outside the data.
struct WireBuffer {
    unsigned char* data;
    uint32_t size;
    uint32_t capacity;
    uint32_t read;
    int failed;
};

static inline int WireReserve(WireBuffer* b, uint32_t total) {
    if (total <= b->capacity) return 1;
    uint32_t capacity = b->capacity ? b->capacity : 256;
    while (capacity < total) capacity *= 2;
    unsigned char* grown = (unsigned char*)realloc(b->data, capacity);
    if (!grown) return 0;
    b->data = grown;
    b->capacity = capacity;
    return 1;
}

// Gives a buffer that grew past 1 MiB (a large array or direct buffer went through it) back to the
// heap once its frame is done, so that the bridge keeps no second copy of the bytes it carried.
static inline void WireShrink(WireBuffer* b) {
    if (b->capacity <= (1u << 20)) return;
    free(b->data);
    b->data = 0;
    b->capacity = 0;
    b->size = 0;
    b->read = 0;
}

// Starts a frame of the given kind; the length is filled in by WireFinish.
static inline void WireStart(WireBuffer* b, uint8_t kind) {
    b->size = 0;
    b->read = 0;
    b->failed = 0;
    WireReserve(b, 64);
    b->size = 5;
    b->data[4] = kind;
}

static inline void WirePut(WireBuffer* b, const void* bytes, uint32_t count) {
    if (!WireReserve(b, b->size + count)) {
        b->failed = 1;
        return;
    }
    if (count) memcpy(b->data + b->size, bytes, count);
    b->size += count;
}
static inline void WirePutU8(WireBuffer* b, uint8_t v) { WirePut(b, &v, 1); }
static inline void WirePutU32(WireBuffer* b, uint32_t v) { WirePut(b, &v, 4); }
static inline void WirePutU64(WireBuffer* b, uint64_t v) { WirePut(b, &v, 8); }
static inline void WirePutBlob(WireBuffer* b, const void* bytes, uint32_t count) {
    WirePutU32(b, count);
    WirePut(b, bytes, count);
}
// A text travels with its NUL, so that the receiver can use it in place; none travels as 0.
static inline void WirePutText(WireBuffer* b, const char* text) {
    if (!text) {
        WirePutU32(b, 0);
        return;
    }
    WirePutBlob(b, text, (uint32_t)strlen(text) + 1);
}

// Writes the body length into the frame's head; returns the whole frame's size.
static inline uint32_t WireFinish(WireBuffer* b) {
    uint32_t body = b->size - 4;
    memcpy(b->data, &body, 4);
    return b->size;
}

static inline const unsigned char* WireTake(WireBuffer* b, uint32_t count) {
    if (b->failed || count > b->size - b->read) {
        b->failed = 1;
        return 0;
    }
    const unsigned char* at = b->data + b->read;
    b->read += count;
    return at;
}
static inline uint8_t WireGetU8(WireBuffer* b) {
    const unsigned char* at = WireTake(b, 1);
    return at ? at[0] : 0;
}
static inline uint32_t WireGetU32(WireBuffer* b) {
    uint32_t v = 0;
    const unsigned char* at = WireTake(b, 4);
    if (at) memcpy(&v, at, 4);
    return v;
}
static inline uint64_t WireGetU64(WireBuffer* b) {
    uint64_t v = 0;
    const unsigned char* at = WireTake(b, 8);
    if (at) memcpy(&v, at, 8);
    return v;
}
static inline const unsigned char* WireGetBlob(WireBuffer* b, uint32_t* count) {
    *count = WireGetU32(b);
    const unsigned char* at = WireTake(b, *count);
    if (!at) *count = 0;
    return at;
}
// A text as WirePutText sent it: null for none, and null too when it lacks its NUL.
static inline const char* WireGetText(WireBuffer* b) {
    uint32_t count = 0;
    const unsigned char* at = WireGetBlob(b, &count);
    if (!at || count == 0 || at[count - 1] != 0) return 0;
    return (const char*)at;
}

// Reads a method descriptor: one kind letter per parameter into `kinds` ('L' for every
// reference, arrays included), the return kind into *result. Returns the parameter count, or -1
// for a malformed descriptor or more than `capacity` parameters.
static inline int WireParseSignature(const char* sig, char* kinds, int capacity, char* result) {
    if (!sig || *sig != '(') return -1;
    const char* p = sig + 1;
    int count = 0;
    for (;;) {
        char c = *p;
        if (c == ')') break;
        if (count >= capacity) return -1;
        if (c == '[') {
            while (*p == '[') p++;
            if (*p == 'L') {
                while (*p && *p != ';') p++;
                if (!*p) return -1;
            } else if (!*p) {
                return -1;
            }
            p++;
            kinds[count++] = 'L';
        } else if (c == 'L') {
            while (*p && *p != ';') p++;
            if (!*p) return -1;
            p++;
            kinds[count++] = 'L';
        } else if (c && strchr("ZBCSIJFD", c)) {
            kinds[count++] = c;
            p++;
        } else {
            return -1;
        }
    }
    p++;
    char r = *p;
    if (r == '[') r = 'L';
    if (!r || !strchr("ZBCSIJFDVL", r)) return -1;
    *result = r;
    return count;
}
