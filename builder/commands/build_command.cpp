// quorvel build: settles the options, loads the launcher, reads the class path, chooses the main
// class, makes the application's resources (the indexed payload, or the two archives of earlier
// builds) and writes the new executable, in that order, so that a mistake shows before slow work.
// The indexed payload is written into the new file as it is made; the file takes the output's
// place only when every step has succeeded.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>

#include "application/class_order.h"
#include "application/class_path.h"
#include "application/console_program.h"
#include "application/java_version.h"
#include "application/launch_flags.h"
#include "application/launch_resources.h"
#include "application/main_class.h"
#include "application/scanning_libraries.h"
#include "archives/archives_payload.h"
#include "commands/commands.h"
#include "formats/icon.h"
#include "formats/manifest.h"
#include "formats/payload_writer.h"
#include "formats/pe_image.h"
#include "formats/version_info.h"
#include "io/byte_order.h"
#include "io/failure.h"
#include "io/files.h"
#include "launcher/format.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The launcher's own resources are language-neutral; new ones follow when there is no old one.
const uint16_t kNeutral = 0;

fs::path FindLauncher(const BuildOptions& o) {
    if (!o.launcher.empty()) return fs::u8path(o.launcher);
    fs::path dir = o.selfPath.empty() ? fs::path(".") : fs::u8path(o.selfPath).parent_path();
    fs::path candidate = dir / ("quorvel-launcher-" + o.arch + ".exe");
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec))
        Fail("no " + o.arch + " launcher found: expected " + PathText(candidate) +
             " next to quorvel (or give --launcher FILE)");
    return candidate;
}

// Removes every resource of the type (and name, when given) and returns the language the first
// removed one had, or the fallback.
uint16_t RemoveResources(std::vector<Resource>& all, uint16_t type, const ResourceId* name, uint16_t fallback) {
    uint16_t language = fallback;
    bool found = false;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Resource& r) {
                                 bool match = !r.type.named && r.type.id == type && (!name || r.name == *name);
                                 if (match && !found) {
                                     language = r.language;
                                     found = true;
                                 }
                                 return match;
                             }),
              all.end());
    return language;
}

Resource Make(uint16_t type, ResourceId name, uint16_t language, Bytes data) {
    Resource r;
    r.type = ResourceId::Number(type);
    r.name = std::move(name);
    r.language = language;
    r.data = std::move(data);
    return r;
}

void ReplaceIcon(std::vector<Resource>& all, const std::vector<IconImage>& images) {
    ResourceId groupName = ResourceId::Number(1);
    std::set<uint16_t> oldIcons;
    for (const Resource& r : all)
        if (!r.type.named && r.type.id == kRtGroupIcon && r.name == groupName)
            for (const IconGroupEntry& e : ParseIconGroup(r.data, "the launcher's icon group")) oldIcons.insert(e.id);
    uint16_t language = RemoveResources(all, kRtGroupIcon, &groupName, kNeutral);
    uint16_t iconLanguage = language;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Resource& r) {
                                 bool match = !r.type.named && r.type.id == kRtIcon && !r.name.named &&
                                              oldIcons.count(r.name.id);
                                 if (match) iconLanguage = r.language;
                                 return match;
                             }),
              all.end());
    std::set<uint16_t> used;
    for (const Resource& r : all)
        if (!r.type.named && r.type.id == kRtIcon && !r.name.named) used.insert(r.name.id);
    std::vector<uint16_t> ids;
    uint16_t next = 1;
    for (const IconImage& image : images) {
        while (used.count(next)) ++next;
        ids.push_back(next);
        all.push_back(Make(kRtIcon, ResourceId::Number(next), iconLanguage, image.data));
        ++next;
    }
    all.push_back(Make(kRtGroupIcon, groupName, language, BuildIconGroup(images, ids)));
}

VersionInfo MakeVersionInfo(const BuildOptions& o) {
    VersionInfo info;
    if (!o.version.empty()) info.fileVersion = ParseFourPartVersion(o.version, "--version");
    info.productVersion = info.fileVersion;
    fs::path out = fs::u8path(o.output);
    std::string stem = PathText(out.stem()), file = PathText(out.filename());
    std::string product = o.product.empty() ? stem : o.product;
    std::string text = FourPartText(info.fileVersion);
    info.strings = {{"FileDescription", o.description.empty() ? product : o.description},
                    {"FileVersion", text},
                    {"InternalName", stem},
                    {"OriginalFilename", file},
                    {"ProductName", product},
                    {"ProductVersion", text}};
    if (!o.company.empty()) info.strings["CompanyName"] = o.company;
    if (!o.copyright.empty()) info.strings["LegalCopyright"] = o.copyright;
    return info;
}

std::string Kilobytes(size_t n) { return std::to_string((n + 512) / 1024) + " KB"; }

// The launch settings, checked and put in the form their resources take.
struct Settings {
    std::string flags;
    uint32_t packedJava = 0;
    std::string javaText;
    VersionInfo versionInfo;
    std::string payload;
    std::vector<std::string> classOrder;  // entry names, as --class-order's file gives them
};

Settings SettleOptions(const BuildOptions& o) {
    CheckOptionValues(o);
    if (!o.splashName.empty() && o.splash.empty()) FailUsage("--splash-name needs --splash FILE");
    Settings s;
    s.payload = o.payload.empty() ? kDefaultPayload : o.payload;
    if (o.classPathFiles && s.payload != kPayloadIndexed)
        FailUsage("--class-path-files writes the JARs of the indexed payload: give --payload " +
                  std::string(kPayloadIndexed) + " with it");
    if (!o.pack200.empty() && s.payload != kPayloadArchives)
        FailUsage("--pack200 writes the classes archive: give --payload " + std::string(kPayloadArchives) + " with it");
    if (!o.classOrder.empty() && s.payload != kPayloadIndexed)
        FailUsage("--class-order lays out the indexed payload: give --payload " + std::string(kPayloadIndexed) +
                  " with it");
    s.flags = NormaliseFlags(ConsoleFlags(o.flags, o.console) + SwitchFlagWords(o));
    std::string javaVersion = o.java.empty() ? "1.8" : o.java;
    s.packedJava = PackJavaVersion(javaVersion);
    s.javaText = o.javaText.empty() ? javaVersion : o.javaText;
    s.versionInfo = MakeVersionInfo(o);
    if (!o.pack200.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::u8path(o.pack200), ec)) Fail("--pack200: no program " + o.pack200);
    }
    if (!o.classOrder.empty()) s.classOrder = ReadClassOrder(o.classOrder);
    return s;
}

// Reads the launcher and makes sure it is an unsigned Quorvel launcher of the wanted architecture.
PeImage LoadLauncher(const BuildOptions& o) {
    fs::path launcherPath = FindLauncher(o);
    std::vector<std::pair<std::string, fs::path>> inputs = {
        {"the launcher", launcherPath}, {"the icon", fs::u8path(o.icon)}, {"the splash picture", fs::u8path(o.splash)}};
    for (const std::string& element : o.classPath) inputs.emplace_back("the JAR", fs::u8path(element));
    RefuseOutputOverInputs(fs::u8path(o.output), inputs);
    std::string launcherName = "the launcher " + PathText(launcherPath);
    PeImage launcher = ReadPeImage(ReadFile(launcherPath), launcherName);
    uint16_t wantMachine = o.arch == "x86" ? kMachineX86 : kMachineX64;
    if (launcher.machine != wantMachine) {
        char machine[8];
        std::snprintf(machine, sizeof machine, "%04x", launcher.machine);
        Fail(launcherName + " is not an " + o.arch + " program (machine 0x" + machine + ")");
    }
    if (launcher.isSigned) Fail(SignedRefusal(launcherName));
    for (const std::string& needed : kBootstrapResources)
        if (!FindResource(launcher.resources, kRtRcdata, ResourceId::Name(needed)))
            Fail(launcherName + " is not a Quorvel launcher: it carries no " + needed + " resource");
    return launcher;
}

// The application's resources and what the report says about them.
struct Application {
    std::vector<Resource> resources;
    std::string summary;
};

// The indexed payload's place among the resources: its data lies last, to be written there as it
// is made (see WriteIndexedImage).
Application IndexedApplication() {
    Application app;
    Resource r = Make(kRtRcdata, ResourceId::Name(kPayload), 0, Bytes());
    r.dataLast = true;
    app.resources.push_back(std::move(r));
    return app;
}

// Writes the laid-out image through put(offset, bytes), one call at a time, and returns its size.
// With `payload` (the class path), the indexed payload is made into the place the layout keeps
// last for it, each block written as soon as it is made, and the report's line about it goes to
// `summary`; the payload's index, the end of the image and its headers follow.
template <typename Put>
size_t WriteImage(PeLayout& layout, const ClassPath* payload, const std::function<std::string()>& mainClass,
                  unsigned threads, const std::vector<std::string>& classOrder, const Put& put, std::string& summary) {
    uint64_t sum = 0;  // the checksum's sum over the payload
    size_t size = 0;
    if (payload) {
        // The blocks go out in runs of about a MiB: written one by one (a few KiB each), the file
        // system's work for each call and each page written in part took twice the time.
        const size_t kWriteRun = size_t(1) << 20;
        Bytes run;
        run.reserve(kWriteRun + QV_PAYLOAD_BLOCK_SIZE);  // a run ends with the block that fills it
        uint64_t runAt = 0;
        auto flush = [&] {
            if (!run.empty()) put(runAt, run);
            run.clear();
        };
        PayloadSink sink = [&](uint64_t offset, const Bytes& block) {
            uint64_t at = layout.lastAt + offset;
            sum += ChecksumSum(block.data(), block.size(), at);
            if (!run.empty() && runAt + run.size() != at) flush();
            if (run.empty()) runAt = at;
            run.insert(run.end(), block.begin(), block.end());
            if (run.size() >= kWriteRun) flush();
        };
        PayloadSummary s;
        PayloadPieces pieces = WritePayload(*payload, mainClass, threads, QV_PAYLOAD_BLOCK_SIZE, &s, sink, classOrder);
        flush();
        put(layout.lastAt, pieces.index);
        sum += ChecksumSum(pieces.index.data(), pieces.index.size(), layout.lastAt);
        size = pieces.Size();
        const ClassPath& cp = *payload;
        summary = std::to_string(cp.jars.size()) + (cp.jars.size() == 1 ? " JAR, " : " JARs, ") +
                  std::to_string(s.classes) + " classes, " + std::to_string(s.entries - s.classes) +
                  " other entries, payload " + Kilobytes(size) + " from " + Kilobytes(s.dataSize);
        if (!classOrder.empty())
            summary += ", " + std::to_string(s.ordered) + " of the " + std::to_string(classOrder.size()) +
                       " classes that --class-order names laid out first";
    }
    Bytes tail = FinishPeImage(layout, size, sum);
    put(layout.lastAt + size, tail);
    size_t at = 0;
    for (const Bytes& piece : layout.front) {
        put(at, piece);
        at += piece.size();
    }
    return layout.lastAt + size + tail.size();
}

// The two archives of earlier versions, for executables that earlier launchers must read.
Application ArchivesApplication(const ClassPath& cp, const BuildOptions& o) {
    Archives archives = ArchiveClassPath(cp, o.mainClass, o.pack200);
    Application app;
    app.resources.push_back(Make(kRtRcdata, ResourceId::Name(kClassesPackGz), 0, std::move(archives.classesGz)));
    app.resources.push_back(Make(kRtRcdata, ResourceId::Name(kResourcesGz), 0, std::move(archives.resourcesGz)));
    app.summary = std::to_string(archives.classCount) + " classes, " + std::to_string(archives.resourceCount) +
                  " other files, in two archives";
    return app;
}

// The launcher's resources with the application's put in place of any earlier application's.
std::vector<Resource> AssembleResources(const PeImage& launcher, const BuildOptions& o, const Settings& s,
                                        Application app, Bytes splash, const std::vector<IconImage>& icon) {
    std::vector<Resource> resources = launcher.resources;
    std::vector<const BuildOption*> settings = LaunchSettingRows();
    std::vector<std::string> replaced = kCarryingResources;
    for (const BuildOption* row : settings) replaced.push_back(row->resource);
    for (const std::string& name : replaced) {
        ResourceId id = ResourceId::Name(name);
        RemoveResources(resources, kRtRcdata, &id, 0);
    }
    auto add = [&](const char* name, Bytes data) {
        resources.push_back(Make(kRtRcdata, ResourceId::Name(name), 0, std::move(data)));
    };
    for (const BuildOption* row : settings) {
        switch (row->form) {
            case SettingForm::kNone:
            case SettingForm::kVmOptionsFiles:  // its word is among the flag words
                break;
            case SettingForm::kText:
                if (!OptionText(*row, o).empty()) add(row->resource, TextResource(OptionText(*row, o)));
                break;
            case SettingForm::kFlagWords:
                if (!s.flags.empty()) add(row->resource, TextResource(s.flags));
                break;
            case SettingForm::kTargetVersion:
                add(row->resource, TargetVersionResource(s.packedJava, s.javaText));
                break;
            case SettingForm::kPicture:
                if (!splash.empty()) add(row->resource, std::move(splash));
                break;
            case SettingForm::kPictureName:
                if (!o.splash.empty()) {
                    std::string name = o.splashName.empty() ? PathText(fs::u8path(o.splash).filename()) : o.splashName;
                    add(row->resource, Bytes(name.begin(), name.end()));
                }
                break;
        }
    }
    for (Resource& r : app.resources) resources.push_back(std::move(r));
    ResourceId versionName = ResourceId::Number(1);
    uint16_t versionLanguage = RemoveResources(resources, kRtVersion, &versionName, kNeutral);
    resources.push_back(Make(kRtVersion, versionName, versionLanguage, BuildVersionResource(s.versionInfo)));
    if (!icon.empty()) ReplaceIcon(resources, icon);
    return resources;
}

}  // namespace

void RunBuild(const BuildOptions& o) {
    Settings settings = SettleOptions(o);
    PreparedSigning signing;
    if (o.signing.Wanted()) PrepareSigning(o.signing, signing);
    PeImage launcher = LoadLauncher(o);
    SetSubsystem(launcher, o.console);
    Bytes splash;
    if (!o.splash.empty()) {
        splash = ReadFile(fs::u8path(o.splash));
        std::string problem;
        if (!IsSplashPicture(splash, nullptr, &problem))
            Fail("cannot use " + o.splash + " as a splash picture: it is " + problem);
    }
    std::vector<IconImage> icon;
    if (!o.icon.empty()) icon = LoadIcon(ReadFile(fs::u8path(o.icon)), o.icon);

    unsigned threads = o.threads.empty() ? 0 : static_cast<unsigned>(std::stoul(o.threads));
    ClassPath cp = ReadClassPath(o.classPath, threads);
    // Class-Path reaches JARs the command line does not name, and a folder's files are inputs too.
    std::vector<std::pair<std::string, fs::path>> elements;
    for (const ClassPathJar& jar : cp.jars) {
        if (!jar.folder) elements.emplace_back("the JAR", jar.path);
        for (const fs::path& file : jar.files) elements.emplace_back("a file of the class folder", file);
    }
    RefuseOutputOverInputs(fs::u8path(o.output), elements);
    if (o.classPathFiles)
        for (ClassPathJar& jar : cp.jars) jar.asFile = true;
    // Chooses the main class and tells what the class path holds; returns the class's name. With
    // the indexed payload, while its first blocks compress: this took 0.7 ms of 50 MB of
    // class-heavy JARs (most of it the search for the libraries that list the class path), all
    // before the first block could start.
    MainClassChoice main;
    auto chooseMainClass = [&] {
        main = ChooseMainClass(cp, o.mainClass);
        if (!o.classPathFiles)
            for (const ScanningLibrary& found : FindScanningLibraries(cp))
                std::cerr << "quorvel: warning: " << found.jar << " holds " << found.library
                          << ", which lists the class path: " << found.how
                          << "; give --class-path-files to run from real JAR files\n";
        if (!o.quiet) std::cout << "quorvel: main class " << main.name << " (from " << main.origin << ")\n";
        return main.name;
    };
    bool indexed = settings.payload == kPayloadIndexed;
    if (!indexed) chooseMainClass();
    Application app = indexed ? IndexedApplication() : ArchivesApplication(cp, o);
    std::string summary = app.summary;
    PeLayout layout =
        LayOutPeImage(launcher, AssembleResources(launcher, o, settings, std::move(app), std::move(splash), icon));
    if (!indexed) cp = ClassPath();  // the input is no longer needed: let its mappings go before the output is made

    // Unsigned, the image goes to the output file as it is made: the indexed payload's blocks as
    // they are compressed, the rest after. Signing wants it whole, in memory.
    const ClassPath* payload = indexed ? &cp : nullptr;
    size_t size = 0;
    if (o.signing.Wanted()) {
        Bytes image;
        auto put = [&image](uint64_t at, const Bytes& bytes) {
            if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
            std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(at));
        };
        WriteImage(layout, payload, chooseMainClass, threads, settings.classOrder, put, summary);
        cp = ClassPath();
        image = SignImage(image, signing, settings.versionInfo.strings["ProductName"]);
        size = image.size();
        WriteFileAtomically(fs::u8path(o.output), image, true);
    } else {
        OutputFile out(fs::u8path(o.output), true);
        auto put = [&out](uint64_t at, const Bytes& bytes) { out.WriteAt(at, bytes.data(), bytes.size()); };
        size = WriteImage(layout, payload, chooseMainClass, threads, settings.classOrder, put, summary);
        cp = ClassPath();
        out.Commit();
    }
    if (!o.quiet)
        std::cout << "quorvel: wrote " << o.output << " (" << Kilobytes(size) << ", " << o.arch << "), " << summary
                  << (o.signing.Wanted() ? ", signed by " + signing.signer : std::string()) << "\n";
}

}  // namespace quorvel
