// The two commands of the quorvel tool: build (its options are build_options.h's) and inspect.
#pragma once

#include <string>

#include "commands/build_options.h"

namespace quorvel {

// Wraps the class path into a new executable; throws Failure. Nothing is written unless all
// succeeds.
void RunBuild(const BuildOptions& options);

// Prints everything an executable carries; throws Failure.
void RunInspect(const std::string& exe);

// Writes the bytes of the executable's RT_RCDATA resource `name` to `output`; throws Failure
// when there is no such resource.
void RunExtract(const std::string& exe, const std::string& name, const std::string& output);

}  // namespace quorvel
