// Console programs through the bridge. A Windows console program's VM writes to the console the
// program was started from; here the VM lives in this server, so its descriptors 1 and 2 become
// pipes whose bytes travel to the Windows process (KIND_OUTPUT), which writes them to its own
// standard handles. The console's Ctrl+C, Ctrl+Break and close come back as KIND_CONSOLE_EVENT
// and are raised here as the signals the VM answers on Linux.
#include <errno.h>
#include <fcntl.h>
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

// Sends what arrives on the pipe as KIND_OUTPUT frames of the stream until every writer is gone.
static void Pump(int fd, uint8_t stream) {
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WireBuffer b = {};
        WireStart(&b, KIND_OUTPUT);
        WirePutU8(&b, stream);
        WirePutBlob(&b, buffer, (uint32_t)n);
        SendControl(&b);
        free(b.data);
    }
    close(fd);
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
        if (saved[stream] < 0 || dup2(p[1], stream) < 0) {
            close(p[0]);
            close(p[1]);
            return false;
        }
        close(p[1]);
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
    WireBuffer b = {};
    WireStart(&b, KIND_OUTPUT);
    WirePutU8(&b, 0);
    WirePutBlob(&b, "", 0);
    SendControl(&b);
    free(b.data);
    forwarding = false;
}

void RaiseConsoleEvent(uint32_t event) {
    // Windows' event numbers and the signals that a Linux VM treats the way a Windows VM treats
    // the events: an interrupt, a thread dump, a termination.
    static const struct {
        uint32_t event;
        int signal;
    } kEvents[] = {{0 /* CTRL_C_EVENT */, SIGINT},       {1 /* CTRL_BREAK_EVENT */, SIGQUIT},
                   {2 /* CTRL_CLOSE_EVENT */, SIGTERM},  {5 /* CTRL_LOGOFF_EVENT */, SIGTERM},
                   {6 /* CTRL_SHUTDOWN_EVENT */, SIGTERM}};
    for (const auto& e : kEvents)
        if (e.event == event) kill(getpid(), e.signal);
}
