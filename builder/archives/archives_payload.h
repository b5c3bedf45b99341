// The application as the two archives of earlier versions (--payload archives), which the
// launchers of those versions read: the class path merged into one classes JAR (the first of a
// name wins, the main JAR's manifest only) and one resources ZIP, each gzip-compressed; and
// their listing for `inspect`. Everything of this way of carrying an application lies in this
// folder, so that it can be removed whole.
#pragma once

#include <string>
#include <vector>

#include "application/class_path.h"
#include "archives/archive_files.h"
#include "formats/pe_image.h"
#include "io/byte_order.h"

namespace quorvel {

// The application split into the two archives.
struct Archives {
    Bytes classesGz;    // CLASSES_PACK_GZ
    Bytes resourcesGz;  // RESOURCES_GZ
    size_t classCount = 0, resourceCount = 0;
    size_t classesBytes = 0, resourcesBytes = 0;  // uncompressed archive sizes
};

// Merges the class path into one JAR (the first entry of a name wins, only the main JAR's
// manifest is kept) and splits it: the manifest and the class files into a stored JAR,
// everything else into a stored ZIP in JAR form, both gzip-compressed (the classes JAR as
// Pack200 first with a pack200 program). mainClass, when not empty, is written into the
// manifest as its Main-Class; the main class must have been chosen already (ChooseMainClass).
// Fails when the application's files are more than the archives can hold in memory, or the
// pack200 program fails.
Archives ArchiveClassPath(const ClassPath& cp, const std::string& mainClass, const std::string& pack200);

// Prints the main class and the two archives the executable carries; fails when the resources
// archive is not a ZIP archive the builder writes.
void PrintArchives(const PeImage& img);

}  // namespace quorvel
