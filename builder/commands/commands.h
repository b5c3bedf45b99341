// The two commands of the quorvel tool and their options.
#pragma once

#include <string>
#include <vector>

#include "signing/signing.h"

namespace quorvel {

struct BuildOptions {
    std::vector<std::string> classPath;  // the main JAR first, then JARs and class folders in order
    std::string output;
    std::string flags, vmArgs, relativeClassPath;
    std::string java, javaText;
    std::string splash, splashName;
    std::string icon;
    std::string version, product, company, description, copyright;
    std::string mainClass;
    std::string arch = "x86";
    std::string launcher, pack200;
    std::string payload;   // "payload" or "archives"; empty for the default
    unsigned threads = 0;  // compression threads, 0 for one per core
    std::string selfPath;  // where the quorvel program lies, to find the launchers next to it
    bool quiet = false;
    bool console = false;    // a console-subsystem executable
    SigningOptions signing;  // signing wanted when any of its options is given
};

// Wraps the class path into a new executable; throws Failure. Nothing is written unless all
// succeeds.
void RunBuild(const BuildOptions& options);

// Prints everything an executable carries; throws Failure.
void RunInspect(const std::string& exe);

// Writes the bytes of the executable's RT_RCDATA resource `name` to `output`; throws Failure
// when there is no such resource.
void RunExtract(const std::string& exe, const std::string& name, const std::string& output);

}  // namespace quorvel
