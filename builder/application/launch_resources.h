// The resources the launcher reads its launch settings and the application from, as the builder
// writes them and as `inspect` reads them back: their names, which of them belong to the carried
// application, and which the launcher itself needs.
#pragma once

#include <string>
#include <vector>

#include "io/byte_order.h"

namespace quorvel {

// Resource names of the launch settings and the carried application.
extern const char* const kExtFlags;
extern const char* const kRelativeClassPath;
extern const char* const kVmArgs;
extern const char* const kTargetVersion;
extern const char* const kSplashImage;
extern const char* const kSplashPath;
extern const char* const kPayload;
extern const char* const kClassesPackGz;
extern const char* const kResourcesGz;
extern const char* const kJar;
// Every resource that belongs to the carried application rather than to the launcher: a new
// build replaces them all, so that nothing of an earlier application stays behind.
extern const std::vector<std::string> kApplicationResources;
// The class-file resources the launcher needs to start anything.
extern const std::vector<std::string> kBootstrapResources;

// How the application is carried: the indexed payload, or the two archives of earlier builds.
const char* const kPayloadIndexed = "payload";
const char* const kPayloadArchives = "archives";
// The kind `quorvel build` writes when --payload is not given (a macro, for the help text).
#define QUORVEL_DEFAULT_PAYLOAD "payload"
const char* const kDefaultPayload = QUORVEL_DEFAULT_PAYLOAD;

// A text resource: the text and its NUL.
Bytes TextResource(const std::string& text);

}  // namespace quorvel
