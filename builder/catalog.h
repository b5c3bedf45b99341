// The launch settings the launcher reads from its RT_RCDATA resources, and the application
// archives, as the builder writes them and as `inspect` reads them back.
#pragma once

#include <string>
#include <vector>

#include "common.h"
#include "manifest.h"
#include "zip_archive.h"

namespace quorvel {

// Resource names of the catalog.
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

// Checks a list of flag words ("NOLOG,SINGLE", commas or spaces) and returns it upper-cased,
// comma-separated; fails with usage on an unknown word.
std::string NormaliseFlags(const std::string& words);

// TARGET_VERSION: "1.8" or "17.0.1" becomes major<<24 | minor<<16 | micro<<8 followed by the
// display text and a NUL. Fails with usage on a malformed version.
uint32_t PackJavaVersion(const std::string& version);
Bytes TargetVersionResource(uint32_t packed, const std::string& displayText);
std::string PackedVersionText(uint32_t packed);

// A text resource: the text and its NUL.
Bytes TextResource(const std::string& text);

// The application split into the two archives.
struct Archives {
    Bytes classesGz;    // CLASSES_PACK_GZ
    Bytes resourcesGz;  // RESOURCES_GZ
    std::string mainClass;
    size_t classCount = 0, resourceCount = 0;
    size_t classesBytes = 0, resourcesBytes = 0;  // uncompressed archive sizes
};

struct PackOptions {
    std::string mainClass;  // overrides or supplies Main-Class
    std::string pack200;    // path of a pack200 program, or empty
};

// Fails with usage unless the text is a dotted class name such as com.example.Main.
void CheckClassName(const std::string& name);

// Splits a JAR: the manifest (with Main-Class) and the class files into a stored JAR, everything
// else into a stored ZIP in JAR form; both gzip-compressed. Fails on a JAR without a usable
// manifest or main class.
Archives PackApplication(std::vector<ZipEntry> entries, const std::string& jarName, const PackOptions& options);

}  // namespace quorvel
