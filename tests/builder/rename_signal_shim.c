/* Preloaded into the builder by a test: rename(), the builder's last step of writing an output,
 * raises the signal QUORVEL_SHIM_SIGNAL names instead, so that the test sees what a build killed
 * while writing leaves behind. */
#include <signal.h>
#include <stdlib.h>

int rename(const char* from, const char* to) {
    (void)from;
    (void)to;
    const char* number = getenv("QUORVEL_SHIM_SIGNAL");
    raise(number ? atoi(number) : SIGTERM);
    return -1;
}
