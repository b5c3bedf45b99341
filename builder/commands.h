// The two commands of the quorvel tool.
#pragma once

#include <string>

#include "signing.h"

namespace quorvel {

struct BuildOptions {
  std::string jar, output;
  std::string flags, vmArgs, classPath;
  std::string java, javaText;
  std::string splash, splashName;
  std::string icon;
  std::string version, product, company, description, copyright;
  std::string mainClass;
  std::string arch = "x86";
  std::string launcher, pack200;
  std::string selfPath;  // where the quorvel program lies, to find the launchers next to it
  bool quiet = false;
  SigningOptions signing;  // signing wanted when any of its options is given
};

// Wraps the JAR into a new executable; throws Failure. Nothing is written unless all succeeds.
void RunBuild(const BuildOptions& options);

// Prints everything an executable carries; throws Failure.
void RunInspect(const std::string& exe);

}  // namespace quorvel
