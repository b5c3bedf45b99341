// Internals of the Linux half of the JNI bridge: the server that owns the real VM.
#pragma once

#include <stdint.h>

#include <string>

#include "../wire.h"

// Sends one finished frame; false when the peer is gone.
bool SendFrame(int fd, WireBuffer* b);
// Reads one frame; returns its kind, or 0 when the connection has ended.
int ReceiveFrame(int fd, WireBuffer* b);

// The calling Linux thread's side of the bridge: its connection, its environment and the table
// of local handles that stand for its local references.
struct ThreadSide {
    int fd = -1;
    JNIEnv* env = nullptr;
    bool attached = false;
    bool shadow = false;
    // The output count that the connection's last KIND_OUTPUT_SENT gave (console programs).
    uint32_t outputMark = 0;
    ~ThreadSide();
};
ThreadSide& Side();

uint32_t AddLocal(jobject object);
jobject Resolve(uint32_t handle);
size_t LocalMark();
void LocalRelease(size_t mark);

// Runs one request frame (its kind already read) on the calling thread and writes the reply.
void Dispatch(JNIEnv* env, WireBuffer* in, WireBuffer* out);

// Serves requests with the calling thread's environment (Side().env) on its connection until a RETURN frame arrives
// (returns true and its value) or the connection ends (returns false).
bool Serve(int fd, WireBuffer* in, WireBuffer* out, uint64_t* returned);

// The real VM, and the invocation calls of the server.
extern JavaVM* RealVm;
jint CreateRealVm(WireBuffer* in);
// Registers natives whose code lies on the Windows side: each gets a stub of its own.
jint RegisterRemoteNatives(JNIEnv* env, jclass cls, WireBuffer* in);
// Sends a frame on the control connection (any thread).
bool SendControl(WireBuffer* b);
// Waits for the shadow connection of the token; -1 after a time-out.
int AwaitShadow(uint32_t token);
uint32_t NewShadowToken();

// Console programs (console.cpp): the VM's standard output and error carried to the Windows
// process; the console's control events raised as signals in the VM.
// Puts pipes in place of descriptors 1 and 2, read by threads that send KIND_OUTPUT frames.
bool StartConsoleForwarding();
// Gives descriptors 1 and 2 back, sends what the pipes still hold and then the "all sent" frame.
// Does nothing when not forwarding.
void StopConsoleForwarding();
// Before a frame that lets the Windows thread of the connection go on: sends what the pipes hold
// on the control connection, then, when the count of output frames sent differs from *lastMark,
// that count as KIND_OUTPUT_SENT on fd and keeps it in *lastMark. Sends nothing when not
// forwarding and nothing was ever sent. False when fd's peer is gone.
bool SendOutputMark(int fd, uint32_t* lastMark);
// Raises the signal that stands for a Windows console control event in this process.
void RaiseConsoleEvent(uint32_t event);
