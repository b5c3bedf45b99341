/* Preloaded into the builder by a test: changes an input while the builder reads it, once.
 * QUORVEL_SHIM_CHANGE is "PATH MOMENT ACTION". MOMENT is "mapped" (just after PATH is mapped into
 * memory) or "reading" (at the builder's first madvise, which comes once it has read pages it can
 * let go). ACTION is "cut:N" (PATH cut to N bytes) or "rewrite" (its middle byte written again as it
 * is: the same bytes, a new modification time). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int done;

static void change(const char* moment, int fd) {
    const char* spec = getenv("QUORVEL_SHIM_CHANGE");
    char path[PATH_MAX], when[32], action[32], wanted[PATH_MAX], mapped[PATH_MAX], link[64];
    if (done || !spec || sscanf(spec, "%4095s %31s %31s", path, when, action) != 3 || strcmp(when, moment) != 0) return;
    if (!realpath(path, wanted)) return;
    if (fd >= 0) {
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, mapped, sizeof mapped - 1);
        if (n < 0) return;
        mapped[n] = 0;
        if (strcmp(mapped, wanted) != 0) return;
    }
    done = 1;
    if (strncmp(action, "cut:", 4) == 0) {
        if (truncate(wanted, atol(action + 4)) != 0) abort();
        return;
    }
    int out = open(wanted, O_RDWR);
    struct stat st;
    unsigned char byte;
    if (out < 0 || fstat(out, &st) != 0 || pread(out, &byte, 1, st.st_size / 2) != 1 ||
        pwrite(out, &byte, 1, st.st_size / 2) != 1)
        abort();
    close(out);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    void* at = (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    if (at != MAP_FAILED && fd >= 0) change("mapped", fd);
    return at;
}

int madvise(void* addr, size_t length, int advice) {
    change("reading", -1);
    return (int)syscall(SYS_madvise, addr, length, advice);
}
