// Console programs through the bridge. A Windows console program's VM writes to the console the
// program was started from; here the VM lives in this server, so its descriptors 1 and 2 become
// pipes whose bytes travel to the Windows process (KIND_OUTPUT), which writes them to its own
// standard handles. The console's Ctrl+C, Ctrl+Break and close come back as KIND_CONSOLE_EVENT
// and are raised here as the signals the VM answers on Linux.
//
// On Windows what a thread writes is out before its write returns, so before a thread's
// connection lets its Windows thread go on (a reply, a native's call, a printed text) the server
// sends what the pipes hold and then the count of output frames sent so far (KIND_OUTPUT_SENT);
// the Windows thread waits until its control thread has written that many.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "server.h"

static std::mutex forwardingLock;
static bool forwarding;
static int saved[3] = {-1, -1, -1};
static std::thread pumps[3];

// Held while a pipe is read and what was read is sent, so that a byte is either still in its pipe
// or counted in outputFrames: never read but not yet counted.
static std::mutex outputLock;
static int readEnds[3] = {-1, -1, -1};
static uint32_t outputFrames;  // KIND_OUTPUT frames sent on the control connection

// Sends one KIND_OUTPUT frame on the control connection and counts it; outputLock held.
static void SendOutputLocked(uint8_t stream, const char* bytes, uint32_t count) {
    WireBuffer b = {};
    WireStart(&b, KIND_OUTPUT);
    WirePutU8(&b, stream);
    WirePutBlob(&b, bytes, count);
    SendControl(&b);
    free(b.data);
    outputFrames++;
}

// Sends what arrives on the pipe (its read end non-blocking) as KIND_OUTPUT frames of the stream
// until every writer is gone, then closes it.
static void Pump(int fd, uint8_t stream) {
    char buffer[8192];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
        std::lock_guard<std::mutex> hold(outputLock);
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;  // a served call's flush took it
        if (n <= 0) break;
        SendOutputLocked(stream, buffer, (uint32_t)n);
    }
    std::lock_guard<std::mutex> hold(outputLock);
    readEnds[stream] = -1;
    close(fd);
}

bool SendOutputMark(int fd, uint32_t* lastMark) {
    uint32_t mark;
    {
        std::lock_guard<std::mutex> hold(outputLock);
        char buffer[8192];
        for (int stream = 1; stream <= 2; stream++) {
            for (;;) {
                if (readEnds[stream] < 0) break;
                ssize_t n = read(readEnds[stream], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // empty (EAGAIN), or no writers left: the pump ends it
                SendOutputLocked((uint8_t)stream, buffer, (uint32_t)n);
            }
        }
        mark = outputFrames;
    }
    if (mark == *lastMark) return true;
    *lastMark = mark;
    WireBuffer b = {};
    WireStart(&b, KIND_OUTPUT_SENT);
    WirePutU32(&b, mark);
    bool sent = SendFrame(fd, &b);
    free(b.data);
    return sent;
}

bool StartConsoleForwarding() {
    std::lock_guard<std::mutex> hold(forwardingLock);
    if (forwarding) return true;
    fflush(stdout);
    fflush(stderr);
    for (int stream = 1; stream <= 2; stream++) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return false;
        saved[stream] = fcntl(stream, F_DUPFD_CLOEXEC, 3);
        // Only the read end is non-blocking: the VM's writes still wait for room in the pipe.
        if (saved[stream] < 0 || fcntl(p[0], F_SETFL, O_NONBLOCK) != 0 || dup2(p[1], stream) < 0) {
            close(p[0]);
            close(p[1]);
            return false;
        }
        close(p[1]);
        {
            std::lock_guard<std::mutex> hold(outputLock);
            readEnds[stream] = p[0];
        }
        pumps[stream] = std::thread(Pump, p[0], (uint8_t)stream);
    }
    forwarding = true;
    return true;
}

void StopConsoleForwarding() {
    std::lock_guard<std::mutex> hold(forwardingLock);
    if (!forwarding) return;
    fflush(stdout);
    fflush(stderr);
    // Giving the descriptors back closes the pipes' last writers: each pump sends the rest and ends.
    for (int stream = 1; stream <= 2; stream++) {
        dup2(saved[stream], stream);
        close(saved[stream]);
        pumps[stream].join();
    }
    {
        std::lock_guard<std::mutex> hold(outputLock);
        SendOutputLocked(0, "", 0);
    }
    forwarding = false;
}

void RaiseConsoleEvent(uint32_t event) {
    // Windows' event numbers and the signals that a Linux VM treats the way a Windows VM treats
    // the events: an interrupt, a thread dump, a termination.
    static const struct {
        uint32_t event;
        int signal;
    } kEvents[] = {{0 /* CTRL_C_EVENT */, SIGINT},
                   {1 /* CTRL_BREAK_EVENT */, SIGQUIT},
                   {2 /* CTRL_CLOSE_EVENT */, SIGTERM},
                   {5 /* CTRL_LOGOFF_EVENT */, SIGTERM},
                   {6 /* CTRL_SHUTDOWN_EVENT */, SIGTERM}};
    for (const auto& e : kEvents)
        if (e.event == event) kill(getpid(), e.signal);
}
