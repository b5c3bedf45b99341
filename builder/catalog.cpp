// The launch settings' resources (flags, target version, texts) and the two archives of earlier
// builds: the class path merged into a classes JAR and a resources ZIP, each gzip-compressed.
#include "catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <iostream>
#include <random>

#include "constants.h"
#include "launcher/format.h"
#include "manifest.h"
#include "process.h"

namespace quorvel {

namespace fs = std::filesystem;

const char* const kExtFlags = QV_RES_EXTFLAGS;
const char* const kRelativeClassPath = QV_RES_RELATIVE_CLASSPATH;
const char* const kVmArgs = QV_RES_VMARGS;
const char* const kTargetVersion = QV_RES_TARGET_VERSION;
const char* const kSplashImage = QV_RES_SPLASH_IMAGE;
const char* const kSplashPath = QV_RES_SPLASH_PATH;
const char* const kPayload = QV_RES_PAYLOAD;
const char* const kClassesPackGz = QV_RES_CLASSES_PACK_GZ;
const char* const kResourcesGz = QV_RES_RESOURCES_GZ;
const char* const kJar = QV_RES_JAR;
const std::vector<std::string> kApplicationResources = {
    kExtFlags,   kRelativeClassPath, kVmArgs,        kTargetVersion, kSplashImage,
    kSplashPath, kPayload,           kClassesPackGz, kResourcesGz,   kJar};
// The resource of each row of the format contract's table of bootstrap classes.
#define QUORVEL_BOOTSTRAP_RESOURCE(className, resource, classFile, when) #resource,
// Each row of the table expands to its resource column as a quoted string and a comma; the comma
// after the last row is legal in a braced list.
const std::vector<std::string> kBootstrapResources = {QV_BOOTSTRAP_CLASSES(QUORVEL_BOOTSTRAP_RESOURCE)};
#undef QUORVEL_BOOTSTRAP_RESOURCE

// Gathers a word up to a separator, then finish() checks and appends it. Empty words are skipped,
// so "nolog,, single" gives "NOLOG,SINGLE"; a word given twice stays in twice.
std::string NormaliseFlags(const std::string& words) {
    static const char* const known[] = {QV_FLAG_SERVER, QV_FLAG_SHARE, QV_FLAG_SINGLE, QV_FLAG_NOLOG};
    std::string out, word;
    auto finish = [&]() {
        if (word.empty()) return;
        if (std::find(std::begin(known), std::end(known), word) == std::end(known))
            FailUsage("--flags: unknown flag \"" + word +
                      "\" (known: " QV_FLAG_SERVER ", " QV_FLAG_SHARE ", " QV_FLAG_SINGLE ", " QV_FLAG_NOLOG ")");
        if (!out.empty()) out += ",";
        out += word;
        word.clear();
    };
    for (char c : words) {
        if (c == ',' || c == ' ' || c == ';' || c == '|') {
            finish();
        } else {
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a non-ASCII byte can be.
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    // The last word has no separator after it, so it is finished here.
    finish();
    return out;
}

uint32_t PackJavaVersion(const std::string& version) {
    uint32_t packed = 0;
    int index = 0;
    size_t start = 0;
    auto bad = [&]() {
        FailUsage("--java wants a Java version such as 1.8 or 17.0.1 (up to three parts, each 0 to 255), not \"" +
                  version + "\"");
    };
    for (;;) {
        size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Three digits at most, checked before strtoul, so the number cannot overflow. The empty
        // part catches "1..8" and a dot at the end; index 3 means a fourth part. bad() throws, so
        // nothing below runs on a rejected part.
        if (index >= 3 || part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            bad();
        unsigned long value = std::strtoul(part.c_str(), nullptr, 10);
        if (value > 255) bad();
        // The shift drops from 24 to 16 to 8 as index advances. "17.0.1" gives 17<<24 | 0<<16 |
        // 1<<8 = 0x11000100; "1.8" leaves the third part zero and gives 0x01080000.
        packed |=
            uint32_t(value) << (QV_VERSION_MAJOR_SHIFT - (QV_VERSION_MAJOR_SHIFT - QV_VERSION_MINOR_SHIFT) * index++);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return packed;
}

// Prints three parts whatever was typed: a version packed from "1.8" comes back as "1.8.0".
std::string PackedVersionText(uint32_t packed) {
    return std::to_string(packed >> QV_VERSION_MAJOR_SHIFT) + "." +
           std::to_string((packed >> QV_VERSION_MINOR_SHIFT) & 0xff) + "." +
           std::to_string((packed >> QV_VERSION_MICRO_SHIFT) & 0xff);
}

Bytes TargetVersionResource(uint32_t packed, const std::string& displayText) {
    Bytes out;
    // The number is stored low byte first, so 0x11000100 becomes 00 01 00 11 and the display text
    // starts at offset 4.
    Append32(out, packed);
    out.insert(out.end(), displayText.begin(), displayText.end());
    out.push_back(0);
    return out;
}

Bytes TextResource(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One manifest line wrapped as the JAR tools do: 72 bytes per line, continuations start with a space.
std::string WrappedLine(const std::string& line) {
    // The leading space counts towards a continuation's 72 bytes, so only 71 bytes of text fit
    // there. A line of 150 bytes is cut into 72, 71 and 7; one of exactly 72 is not cut.
    std::string out;
    size_t at = 0, width = 72;
    while (line.size() - at > width) {
        out += line.substr(at, width) + "\r\n ";
        at += width;
        width = 71;
    }
    return out + line.substr(at) + "\r\n";
}

// Rebuilds the main section without its old Main-Class, wrapping each kept line afresh, then adds
// the new Main-Class as the last header. What MainSectionLines put into rest follows unchanged.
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
    // The JAR format wants Manifest-Version as the first header, so a missing one goes in front of
    // the lines already gathered.
    if (!hasVersion) out = "Manifest-Version: 1.0\r\n" + out;
    out += WrappedLine("Main-Class: " + mainClass);
    // The empty line ends the main section; without it the text in rest would be read as more main
    // headers.
    return out + "\r\n" + rest;
}

}  // namespace

void CheckClassName(const std::string& name) {
    bool ok = !name.empty() && name.front() != '.' && name.back() != '.' && !EndsWith(name, ".class");
    for (char c : name)
        if (c == '/' || c == '\\' || c == ';' || c == '[' || std::isspace(static_cast<unsigned char>(c))) ok = false;
    if (!ok) FailUsage("--main-class wants a dotted class name such as com.example.Main, not \"" + name + "\"");
}

namespace {

// Runs the given pack200 program over the classes JAR and returns the Pack200 archive.
Bytes Pack200(const std::string& program, const Bytes& jar) {
    std::random_device rd;
    // The random number keeps two builds running at once from sharing a folder.
    fs::path dir = fs::temp_directory_path() / ("quorvel-pack200-" + std::to_string(rd()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) Fail("cannot make a temporary folder for pack200: " + ec.message());
    // Removes the folder on every way out of the function, including the exceptions thrown by Fail
    // below; errors while removing are ignored.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    fs::path in = dir / "classes.jar", out = dir / "classes.pack";
    WriteFileAtomically(in, jar, false);
    // The archive is wanted without gzip because PackApplication compresses the returned bytes
    // itself.
    int rc = RunProgram({program, "--no-gzip", PathText(out), PathText(in)});
    if (rc != 0) Fail("pack200 (" + program + ") failed with exit code " + std::to_string(rc));
    Bytes pack = ReadFile(out);
    // An exit code of zero is not taken as proof: the output must also look like a Pack200
    // archive.
    if (!IsPack200(pack)) Fail("pack200 (" + program + ") did not write a Pack200 archive");
    return pack;
}

}  // namespace

Archives PackApplication(std::vector<ZipEntry> entries, const std::string& jarName, const PackOptions& options) {
    Archives result;
    ZipEntry manifest;
    manifest.name = "META-INF/MANIFEST.MF";
    bool haveManifest = false;
    std::vector<const ZipEntry*> classes, resources;
    // The two lists point into entries, so entries must not grow or shrink until both archives are
    // written.
    for (const ZipEntry& e : entries) {
        if (IsManifestName(e.name)) {
            if (haveManifest) Fail(jarName + " holds two manifests");
            manifest.data = e.data;
            haveManifest = true;
        } else if (EndsWith(e.name, ".class") && e.name.compare(0, 9, "META-INF/") != 0) {
            // Class files under META-INF/, such as META-INF/versions/9/A.class, do not come here
            // but go with the resources.
            classes.push_back(&e);
        } else {
            resources.push_back(&e);
        }
    }
    std::string manifestText(manifest.data.begin(), manifest.data.end());
    if (!options.mainClass.empty()) {
        CheckClassName(options.mainClass);
        // With no manifest the start is a lone Created-By header; WithMainClass then puts
        // Manifest-Version before it and Main-Class after it.
        manifestText =
            WithMainClass(haveManifest ? manifestText : std::string("Created-By: quorvel\r\n"), options.mainClass);
        manifest.data.assign(manifestText.begin(), manifestText.end());
    } else if (!haveManifest) {
        Fail(jarName + " has no manifest (META-INF/MANIFEST.MF); give --main-class to name the main class");
    }
    // Read back from the text even when the option set it, so both routes pass the same check for
    // an empty name.
    result.mainClass = ManifestMainClass(manifestText);
    if (result.mainClass.empty()) Fail(jarName + " names no Main-Class in its manifest; give --main-class to name it");
    // com.example.Main becomes com/example/Main.class, the form of the entry names. Its absence
    // brings only a warning.
    std::string mainPath = result.mainClass;
    std::replace(mainPath.begin(), mainPath.end(), '.', '/');
    mainPath += ".class";
    if (std::none_of(classes.begin(), classes.end(), [&](const ZipEntry* e) { return e->name == mainPath; }))
        std::cerr << "quorvel: warning: the main class " << result.mainClass << " is not in " << jarName
                  << "; it must come from the class path\n";

    // The manifest is the first entry of the classes JAR but is not included in classCount.
    std::vector<const ZipEntry*> classEntries{&manifest};
    classEntries.insert(classEntries.end(), classes.begin(), classes.end());
    result.classCount = classes.size();
    result.resourceCount = resources.size();
    Bytes classesJar = WriteStoredZip(classEntries, true);
    Bytes resourcesZip = WriteStoredZip(resources, true);
    result.classesBytes = classesJar.size();
    result.resourcesBytes = resourcesZip.size();
    // Frees the input before compression. From here on the pointers in classes, resources and
    // classEntries are dangling and must not be used.
    entries.clear();
    // The two compressions are independent: run them side by side.
    auto resourcesJob = std::async(std::launch::async, [&]() { return Gzip(resourcesZip); });
    result.classesGz = Gzip(options.pack200.empty() ? classesJar : Pack200(options.pack200, classesJar));
    // get() waits for the other compression and rethrows here any exception it ended with.
    result.resourcesGz = resourcesJob.get();
    return result;
}

}  // namespace quorvel
