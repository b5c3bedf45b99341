// The resources the launcher reads the application from, as the builder writes them and as
// `inspect` reads them back: their names, which of them carry the application, which the
// launcher itself needs, and the form of a text resource.
#pragma once

#include <string>
#include <vector>

#include "io/byte_order.h"

namespace quorvel {

// Resource names of the carried application (the launch settings' names are format.h's, read
// through the table of build options).
extern const char* const kPayload;
extern const char* const kClassesPackGz;
extern const char* const kResourcesGz;
extern const char* const kJar;
// The resources that carry the application itself, in any version's form: a new build replaces
// them all, with the launch settings, so that nothing of an earlier application stays behind.
extern const std::vector<std::string> kCarryingResources;
// The class-file resources the launcher needs to start anything.
extern const std::vector<std::string> kBootstrapResources;

// How the application is carried: the indexed payload, or the two archives of earlier builds.
const char* const kPayloadIndexed = "payload";
const char* const kPayloadArchives = "archives";
// The kind `quorvel build` writes when --payload is not given.
const char* const kDefaultPayload = kPayloadIndexed;

// A text resource: the text and its NUL.
Bytes TextResource(const std::string& text);

}  // namespace quorvel
