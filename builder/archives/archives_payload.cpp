// The two archives of earlier versions: the class path merged into a classes JAR and a resources
// ZIP, each gzip-compressed (the classes as Pack200 when asked), and their listing for inspect.
#include "archives/archives_payload.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <random>
#include <set>

#include "application/launch_resources.h"
#include "archives/archive_files.h"
#include "formats/manifest.h"
#include "io/failure.h"
#include "io/files.h"
#include "io/process.h"
#include "io/utf.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// One manifest line wrapped as the JAR tools do: 72 bytes per line, continuations start with a space.
std::string WrappedLine(const std::string& line) {
    std::string out;
    size_t at = 0, width = 72;
    while (line.size() - at > width) {
        out += line.substr(at, width) + "\r\n ";
        at += width;
        width = 71;
    }
    return out + line.substr(at) + "\r\n";
}

std::string WithMainClass(const std::string& manifest, const std::string& mainClass) {
    std::string rest;
    std::vector<std::string> lines = MainSectionLines(manifest, &rest);
    std::string out;
    bool hasVersion = false;
    for (const std::string& line : lines) {
        if (HeaderIs(line, "Main-Class")) continue;
        if (HeaderIs(line, "Manifest-Version")) hasVersion = true;
        out += WrappedLine(line);
    }
    if (!hasVersion) out = "Manifest-Version: 1.0\r\n" + out;
    out += WrappedLine("Main-Class: " + mainClass);
    return out + "\r\n" + rest;
}

// Runs the given pack200 program over the classes JAR and returns the Pack200 archive.
Bytes Pack200(const std::string& program, const Bytes& jar) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("quorvel-pack200-" + std::to_string(rd()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) Fail("cannot make a temporary folder for pack200: " + ec.message());
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    fs::path in = dir / "classes.jar", out = dir / "classes.pack";
    WriteFileAtomically(in, jar, false);
    int rc = RunProgram({program, "--no-gzip", PathText(out), PathText(in)});
    if (rc != 0) Fail("pack200 (" + program + ") failed with exit code " + std::to_string(rc));
    Bytes pack = ReadFile(out);
    if (!IsPack200(pack)) Fail("pack200 (" + program + ") did not write a Pack200 archive");
    return pack;
}

struct PackOptions {
    std::string mainClass;  // overrides or supplies Main-Class
    std::string pack200;    // path of a pack200 program, or empty
};

// Splits the merged class path: the manifest (with the Main-Class given, when one is) and the
// class files into a stored JAR, everything else into a stored ZIP in JAR form; both
// gzip-compressed. The main class has been chosen (ChooseMainClass): the manifest is there, or
// a main class is given.
Archives PackApplication(std::vector<ZipEntry> entries, const std::string& jarName, const PackOptions& options) {
    Archives result;
    ZipEntry manifest;
    manifest.name = "META-INF/MANIFEST.MF";
    bool haveManifest = false;
    std::vector<const ZipEntry*> classes, resources;
    for (const ZipEntry& e : entries) {
        if (IsManifestName(e.name)) {
            if (haveManifest) Fail(jarName + " holds two manifests");
            manifest.data = e.data;
            haveManifest = true;
        } else if (EndsWith(e.name, ".class") && e.name.compare(0, 9, "META-INF/") != 0) {
            classes.push_back(&e);
        } else {
            resources.push_back(&e);
        }
    }
    if (!options.mainClass.empty()) {
        std::string manifestText(manifest.data.begin(), manifest.data.end());
        manifestText =
            WithMainClass(haveManifest ? manifestText : std::string("Created-By: quorvel\r\n"), options.mainClass);
        manifest.data.assign(manifestText.begin(), manifestText.end());
    }

    std::vector<const ZipEntry*> classEntries{&manifest};
    classEntries.insert(classEntries.end(), classes.begin(), classes.end());
    result.classCount = classes.size();
    result.resourceCount = resources.size();
    Bytes classesJar = WriteStoredZip(classEntries, true);
    Bytes resourcesZip = WriteStoredZip(resources, true);
    result.classesBytes = classesJar.size();
    result.resourcesBytes = resourcesZip.size();
    entries.clear();
    // The two compressions are independent: run them side by side.
    auto resourcesJob = std::async(std::launch::async, [&]() { return Gzip(resourcesZip); });
    result.classesGz = Gzip(options.pack200.empty() ? classesJar : Pack200(options.pack200, classesJar));
    result.resourcesGz = resourcesJob.get();
    return result;
}

// The most application bytes the two archives are made from: they are made in memory, several
// copies at once, and the loader of such executables inflates them whole at every start.
const uint64_t kMaxArchivesData = uint64_t(512) << 20;

}  // namespace

Archives ArchiveClassPath(const ClassPath& cp, const std::string& mainClass, const std::string& pack200) {
    uint64_t total = 0;
    for (const ClassPathJar& jar : cp.jars)
        for (const ZipItem& e : jar.entries) total += e.directory ? 0 : e.size;
    if (total > kMaxArchivesData)
        Fail("the application's files come to " + std::to_string(total) + " bytes; --payload " + kPayloadArchives +
             " takes at most " + std::to_string(kMaxArchivesData >> 20) +
             " MiB, since it holds them all in memory; the indexed payload (the default) has no such limit");
    std::vector<ZipEntry> merged;
    std::set<std::string> seen;
    for (size_t j = 0; j < cp.jars.size(); ++j) {
        const ClassPathJar& jar = cp.jars[j];
        for (size_t k = 0; k < jar.entries.size(); ++k) {
            const ZipItem& e = jar.entries[k];
            if (e.directory || (j > 0 && static_cast<int>(k) == jar.manifest) || !seen.insert(e.name).second) continue;
            ZipEntry entry;
            entry.name = e.name;
            entry.data.resize(static_cast<size_t>(e.size));
            ReadWholeEntry(jar, k, entry.data.data());
            merged.push_back(std::move(entry));
        }
    }
    return PackApplication(std::move(merged), cp.jars[0].what, PackOptions{mainClass, pack200});
}

namespace {

const Resource* Rcdata(const PeImage& img, const char* name) {
    return FindResource(img.resources, kRtRcdata, ResourceId::Name(name));
}

}  // namespace

void PrintArchives(const PeImage& img) {
    if (const Resource* r = Rcdata(img, kClassesPackGz)) {
        ArchiveListing classes = ListGzipArchive(r->data, kClassesPackGz);
        if (classes.pack200) {
            std::cout << "  Main class          (inside a Pack200 archive, not readable here)\n";
            std::cout << "  Classes archive     Pack200, " << classes.inflated << " bytes, gzip " << r->data.size()
                      << " bytes\n";
        } else if (classes.listed) {
            std::string mainClass = classes.hasManifest ? ManifestMainClass(classes.manifest) : std::string();
            std::cout << "  Main class          " << (mainClass.empty() ? "(none)" : mainClass) << "\n";
            std::cout << "  Classes archive     " << classes.files - (classes.hasManifest ? 1 : 0) << " class files, "
                      << classes.fileBytes << " bytes in a " << classes.inflated << "-byte JAR, gzip " << r->data.size()
                      << " bytes\n";
        } else {
            std::cout << "  Classes archive     unknown content, " << classes.inflated << " bytes, gzip "
                      << r->data.size() << " bytes\n";
        }
    } else {
        std::cout << "  Classes archive     (none)\n";
    }
    if (const Resource* r = Rcdata(img, kResourcesGz)) {
        ArchiveListing resources = ListGzipArchive(r->data, kResourcesGz);
        if (!resources.listed)
            Fail("the resources archive (" + std::string(kResourcesGz) + ") is not a ZIP archive the builder writes");
        std::cout << "  Resources archive   " << resources.files << " files, " << resources.fileBytes << " bytes in a "
                  << resources.inflated << "-byte ZIP, gzip " << r->data.size() << " bytes\n";
    } else {
        std::cout << "  Resources archive   (none)\n";
    }
}

}  // namespace quorvel
