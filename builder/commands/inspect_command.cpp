// quorvel inspect: prints the launch settings, the version resource, the icon, the carried
// application (the indexed payload or the two archives of earlier builds) and every resource;
// with --extract, writes one resource's bytes. Memory stays bounded by the executable's size.
#include <algorithm>
#include <cstdio>
#include <map>
#include <iostream>
#include <sstream>

#include "application/console_program.h"
#include "application/java_version.h"
#include "application/launch_resources.h"
#include "archives/archives_payload.h"
#include "commands/build_options.h"
#include "commands/commands.h"
#include "formats/icon.h"
#include "formats/payload_reader.h"
#include "formats/pe_image.h"
#include "formats/version_info.h"
#include "io/byte_order.h"
#include "io/failure.h"
#include "io/files.h"
#include "io/utf.h"
#include "launch.h"
#include "launcher/format.h"
#include "signing/signing.h"

namespace quorvel {

namespace {

// A resource's bytes as a quoted text; control bytes escaped, a missing NUL noted.
std::string QuotedText(const Bytes& data, bool expectNul) {
    std::string out = "\"";
    size_t end = data.size();
    bool nul = expectNul && end > 0 && data[end - 1] == 0;
    if (nul) --end;
    for (size_t i = 0; i < end; ++i) {
        uint8_t c = data[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    out += "\"";
    if (expectNul && !nul) out += " (no terminating NUL)";
    return out;
}

const Resource* Rcdata(const PeImage& img, const char* name) {
    return FindResource(img.resources, kRtRcdata, ResourceId::Name(name));
}

// Whether the launcher reads the VM options files, and which: the executable's own name with
// ".vmoptions" beside it, then in the user's folder for the application.
void PrintVmOptionsFiles(const PeImage& img, const std::string& exe) {
    std::cout << "  VM options files    ";
    // The flags as the launcher reads them: the text up to its first NUL, upper-cased, the word
    // anywhere in it.
    std::vector<char> flags(1, 0);
    if (const Resource* r = Rcdata(img, QV_RES_EXTFLAGS))
        flags.insert(flags.begin(), r->data.begin(), std::find(r->data.begin(), r->data.end(), 0));
    UpperCaseAscii(flags.data());
    if (FindText(flags.data(), QV_FLAG_NO_VMOPTIONS)) {
        std::cout << "not read (" QV_FLAG_NO_VMOPTIONS ")\n";
        return;
    }
    std::string name = std::filesystem::u8path(exe).filename().u8string();
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    std::cout << "read after VMARGS, when there: " << name << QV_VMOPTIONS_EXTENSION
              << " beside the executable, then %LOCALAPPDATA%\\" << name << "\\" << name << QV_VMOPTIONS_EXTENSION
              << " (names follow the executable's)\n";
}

// One launch setting's line: its resource's name, then what it holds as the row's form shows it.
void PrintSetting(const PeImage& img, const BuildOption& row, const std::string& exe) {
    if (row.form == SettingForm::kVmOptionsFiles) return PrintVmOptionsFiles(img, exe);
    std::string name = row.resource;
    std::cout << "  " << name << std::string(20 - name.size(), ' ');
    const Resource* r = Rcdata(img, row.resource);
    if (!r) {
        std::cout << (row.form == SettingForm::kTargetVersion ? "(none: no minimum version)" : "(none)") << "\n";
        return;
    }
    switch (row.form) {
        case SettingForm::kNone:
        case SettingForm::kVmOptionsFiles:
        case SettingForm::kText:
        case SettingForm::kFlagWords:
            std::cout << QuotedText(r->data, true) << "\n";
            break;
        case SettingForm::kPictureName:
            std::cout << QuotedText(r->data, false) << "\n";
            break;
        case SettingForm::kTargetVersion: {
            uint32_t packed = 0;
            // Read as the launcher reads it: a resource too short for the number states no minimum.
            if (!ReadTargetVersion(r->data.data(), static_cast<uint32_t>(r->data.size()), &packed, nullptr, 0)) {
                std::cout << "no minimum version (" << r->data.size() << " bytes, too few for the number)\n";
            } else {
                char hex[16];
                std::snprintf(hex, sizeof hex, "0x%08x", packed);
                std::cout << PackedVersionText(packed) << " (" << hex << "), shown as "
                          << QuotedText(Bytes(r->data.begin() + QV_TARGET_VERSION_TEXT_OFFSET, r->data.end()), true)
                          << "\n";
            }
            break;
        }
        case SettingForm::kPicture: {
            std::string format;
            std::cout << (IsSplashPicture(r->data, &format) ? format : std::string("not a picture")) << ", "
                      << r->data.size() << " bytes\n";
            break;
        }
    }
}

bool IsClassName(const std::string& name) { return name.size() > 6 && EndsWith(name, ".class"); }

std::string VersionList(uint64_t versions) {
    std::string out;
    for (unsigned k = 0; k < 64; ++k)
        if (versions >> k & 1) out += (out.empty() ? "" : ", ") + std::to_string(k);
    return out;
}

// How many shadowed names are shown for each JAR before the rest is only counted.
const size_t kShownShadowed = 20;

void PrintPayload(const Resource& r) {
    PayloadIndex x = ReadPayloadIndex(r.data, "the payload (" + std::string(kPayload) + ")");
    std::cout << "  Main class          " << (x.mainClass.empty() ? "(none)" : x.mainClass) << "\n";
    std::cout << "  Payload             " << x.jars.size() << (x.jars.size() == 1 ? " JAR, " : " JARs, ")
              << x.entries.size() << " entries, " << x.dataSize << " bytes of data in " << x.blockCount << " blocks of "
              << x.blockSize / 1024 << " KB, index " << x.inflatedIndexSize << " bytes (" << x.indexStreamSize
              << " compressed), dictionary " << x.dictionarySize << " bytes, " << r.data.size() << " bytes in all\n";
    if (!x.jars.empty() && (x.jars[0].flags & QV_JAR_AS_FILE))
        std::cout << "  Class path          real JAR files in the user's cache, written at the first start"
                     " (--class-path-files)\n";
    // Who shadows what: a class's first entry on the class path wins; later ones are shadowed.
    std::vector<std::vector<std::pair<std::string, uint32_t>>> shadowed(x.jars.size());
    std::vector<size_t> alsoEarlier(x.jars.size());
    std::vector<bool> later(x.entries.size());
    for (const PayloadIndex::Entry& e : x.entries)
        if (e.next != QV_PAYLOAD_NONE) later[e.next] = true;
    for (uint32_t i = 0; i < x.entries.size(); ++i) {
        const PayloadIndex::Entry& e = x.entries[i];
        if (later[i] || (e.flags & QV_ENTRY_DIRECTORY)) continue;  // only the head of each chain walks it
        for (uint32_t n = e.next; n != QV_PAYLOAD_NONE; n = x.entries[n].next) {
            if (IsClassName(e.name)) {
                shadowed[x.entries[n].jar].emplace_back(e.name, e.jar);
            } else {
                ++alsoEarlier[x.entries[n].jar];
            }
        }
    }
    for (size_t j = 0; j < x.jars.size(); ++j) {
        const PayloadIndex::Jar& jar = x.jars[j];
        size_t classes = 0;
        for (uint32_t i = jar.first; i < jar.first + jar.count; ++i) classes += IsClassName(x.entries[i].name) ? 1 : 0;
        std::cout << "  JAR " << j << "  " << jar.name << ": " << jar.count << " entries, " << classes << " classes"
                  << (jar.flags & QV_JAR_FOLDER ? ", a class folder" : "")
                  << (jar.manifest == QV_PAYLOAD_NONE ? ", no manifest" : "");
        if (jar.flags & QV_JAR_MULTI_RELEASE)
            std::cout << ", multi-release (versions " << VersionList(jar.versions) << ")";
        std::cout << "\n";
        if (!shadowed[j].empty()) {
            std::cout << "    shadowed by an earlier JAR: " << shadowed[j].size()
                      << (shadowed[j].size() == 1 ? " class\n" : " classes\n");
            for (size_t k = 0; k < shadowed[j].size() && k < kShownShadowed; ++k)
                std::cout << "      " << shadowed[j][k].first << " (taken from " << x.jars[shadowed[j][k].second].name
                          << ")\n";
            if (shadowed[j].size() > kShownShadowed)
                std::cout << "      ... and " << shadowed[j].size() - kShownShadowed << " more\n";
        }
        if (alsoEarlier[j])
            std::cout << "    also in an earlier JAR (each found by getResources): " << alsoEarlier[j]
                      << " resources\n";
    }
}

void PrintApplication(const PeImage& img) {
    std::cout << "Application:\n";
    if (const Resource* r = Rcdata(img, kPayload)) {
        PrintPayload(*r);
    } else {
        PrintArchives(img);
    }
}

}  // namespace

void RunInspect(const std::string& exe) {
    PeImage img = ReadPeImage(ReadFile(std::filesystem::u8path(exe)), exe);
    uint32_t checksum = PeChecksum(img.file, img.optionalOffset + kOptionalChecksum);
    std::cout << exe << ": " << img.file.size() << " bytes, " << (img.pe32plus ? "PE32+ " : "PE32 ")
              << (img.machine == kMachineX86   ? "x86"
                  : img.machine == kMachineX64 ? "x64"
                                               : "other machine")
              << (IsConsoleImage(img) ? ", console program" : ", GUI program") << (img.isSigned ? ", signed" : "")
              << ", checksum 0x" << std::hex << img.checksum << std::dec
              << (checksum == img.checksum ? " (valid)" : " (wrong)") << "\n";

    PrintSignature(img);

    std::cout << "Launch settings:\n";
    for (const BuildOption* row : LaunchSettingRows()) PrintSetting(img, *row, exe);

    if (const Resource* r = FindResource(img.resources, kRtVersion, ResourceId::Number(1))) {
        VersionInfo info = ParseVersionResource(r->data, "the version resource");
        std::cout << "Version resource:\n  file version " << FourPartText(info.fileVersion) << ", product version "
                  << FourPartText(info.productVersion)
                  << " (the launcher passes -Djava.application.version=" << FourPartText(info.fileVersion) << ")\n";
        for (auto& [key, value] : info.strings) std::cout << "  " << key << ": " << value << "\n";
    } else {
        std::cout << "Version resource: (none)\n";
    }
    if (const Resource* r = FindResource(img.resources, kRtGroupIcon, ResourceId::Number(1))) {
        std::cout << "Icon group 1:";
        for (const IconGroupEntry& e : ParseIconGroup(r->data, "the icon group"))
            std::cout << " " << e.width << "x" << e.height << "/" << e.bitCount << "bpp";
        std::cout << "\n";
    }
    PrintApplication(img);

    std::cout << "Resources:\n";
    for (const Resource& r : img.resources) {
        std::string type = ResourceTypeText(r.type);
        std::string name = r.name.Text();
        std::cout << "  " << type << std::string(type.size() < 16 ? 16 - type.size() : 1, ' ') << name
                  << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') << "lang " << r.language << "  "
                  << r.data.size() << " bytes\n";
    }
}

void RunExtract(const std::string& exe, const std::string& name, const std::string& output) {
    PeImage img = ReadPeImage(ReadFile(std::filesystem::u8path(exe)), exe);
    const Resource* r = Rcdata(img, name.c_str());
    if (!r) Fail(exe + " carries no RT_RCDATA resource named " + name);
    WriteFileAtomically(std::filesystem::u8path(output), r->data, false);
}

}  // namespace quorvel
