// Failures the user sees: a bad input or a wrong usage, each with its exit code.
#include "io/failure.h"

namespace quorvel {

void Fail(const std::string& message) { throw Failure(kExitBadInput, message); }
void FailUsage(const std::string& message) { throw Failure(kExitUsage, message); }

}  // namespace quorvel
