#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>

#include "catalog.h"
#include "commands.h"
#include "icon.h"
#include "pe_image.h"
#include "version_info.h"
#include "zip_archive.h"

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
    Fail("no " + o.arch + " launcher found: expected " + PathText(candidate) + " next to quorvel (or give --launcher FILE)");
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
      for (const IconGroupEntry& e : ParseIconGroup(r.data, "the launcher's icon group"))
        oldIcons.insert(e.id);
  uint16_t language = RemoveResources(all, kRtGroupIcon, &groupName, kNeutral);
  uint16_t iconLanguage = language;
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](const Resource& r) {
                             bool match = !r.type.named && r.type.id == kRtIcon && !r.name.named && oldIcons.count(r.name.id);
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

// Rounds to the nearest kilobyte: 1535 bytes give 1 KB, 1536 give 2 KB, and fewer than 512 give 0
// KB.
std::string Kilobytes(size_t n) { return std::to_string((n + 512) / 1024) + " KB"; }

}  // namespace

void RunBuild(const BuildOptions& o) {
  if (o.arch != "x86" && o.arch != "x64") FailUsage("--arch wants x86 or x64, not \"" + o.arch + "\"");
  if (!o.splashName.empty() && o.splash.empty()) FailUsage("--splash-name needs --splash FILE");
  if (!o.vmArgs.empty() && o.vmArgs[0] != '-') FailUsage("--vm-args must start with an option such as -Xmx512m");
  // Settle every option before the slow work, so that mistakes show at once.
  std::string flags = NormaliseFlags(o.flags);
  std::string javaVersion = o.java.empty() ? "1.8" : o.java;
  uint32_t packed = PackJavaVersion(javaVersion);
  std::string javaText = o.javaText.empty() ? javaVersion : o.javaText;
  VersionInfo versionInfo = MakeVersionInfo(o);
  if (!o.pack200.empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::u8path(o.pack200), ec)) Fail("--pack200: no program " + o.pack200);
  }

  PreparedSigning signing;
  if (o.signing.Wanted()) PrepareSigning(o.signing, signing);

  fs::path launcherPath = FindLauncher(o);
  std::string launcherName = "the launcher " + PathText(launcherPath);
  PeImage launcher = ReadPeImage(ReadFile(launcherPath), launcherName);
  uint16_t wantMachine = o.arch == "x86" ? 0x14c : 0x8664;
  if (launcher.machine != wantMachine)
    Fail(launcherName + " is not an " + o.arch + " program (machine 0x" + [&] {
      char b[8];
      std::snprintf(b, sizeof b, "%04x", launcher.machine);
      return std::string(b);
    }() + ")");
  if (launcher.isSigned)
    Fail(launcherName + " is signed: a signature cannot survive wrapping; sign the wrapped executable instead");
  for (const char* needed : {"PACK_LOADER", "URL_CONNECTION"})
    if (!FindResource(launcher.resources, kRtRcdata, ResourceId::Name(needed)))
      Fail(launcherName + " is not a Quorvel launcher: it carries no " + needed + " resource");

  Bytes splash;
  if (!o.splash.empty()) {
    splash = ReadFile(fs::u8path(o.splash));
    if (!IsSplashPicture(splash, nullptr))
      Fail("cannot use " + o.splash + " as a splash picture: it is not a PNG, GIF or JPEG picture that can be decoded");
  }
  std::vector<IconImage> icon;
  if (!o.icon.empty()) icon = LoadIcon(ReadFile(fs::u8path(o.icon)), o.icon);

  Bytes jar = ReadFile(fs::u8path(o.jar));
  if (!LooksLikeZip(jar)) Fail(o.jar + " is not a JAR file");
  std::vector<ZipEntry> entries = ReadZip(jar, o.jar);
  jar = Bytes();
  PackOptions packOptions{o.mainClass, o.pack200};
  Archives archives = PackApplication(std::move(entries), o.jar, packOptions);

  std::vector<Resource> resources = launcher.resources;
  for (const std::string& name : kApplicationResources) {
    ResourceId id = ResourceId::Name(name);
    RemoveResources(resources, kRtRcdata, &id, 0);
  }
  auto add = [&](const char* name, Bytes data) {
    resources.push_back(Make(kRtRcdata, ResourceId::Name(name), 0, std::move(data)));
  };
  if (!flags.empty()) add(kExtFlags, TextResource(flags));
  if (!o.vmArgs.empty()) add(kVmArgs, TextResource(o.vmArgs));
  if (!o.classPath.empty()) add(kRelativeClassPath, TextResource(o.classPath));
  add(kTargetVersion, TargetVersionResource(packed, javaText));
  if (!splash.empty()) {
    std::string name = o.splashName.empty() ? PathText(fs::u8path(o.splash).filename()) : o.splashName;
    add(kSplashImage, std::move(splash));
    add(kSplashPath, Bytes(name.begin(), name.end()));
  }
  add(kClassesPackGz, std::move(archives.classesGz));
  add(kResourcesGz, std::move(archives.resourcesGz));
  ResourceId versionName = ResourceId::Number(1);
  uint16_t versionLanguage = RemoveResources(resources, kRtVersion, &versionName, kNeutral);
  resources.push_back(Make(kRtVersion, versionName, versionLanguage, BuildVersionResource(versionInfo)));
  if (!icon.empty()) ReplaceIcon(resources, icon);

  Bytes exe = WritePeImage(launcher, std::move(resources));
  if (o.signing.Wanted()) exe = SignImage(exe, signing, versionInfo.strings["ProductName"]);
  WriteFileAtomically(fs::u8path(o.output), exe, true);
  if (!o.quiet) {
    std::cout << "quorvel: wrote " << o.output << " (" << Kilobytes(exe.size()) << ", " << o.arch << "), main class "
              << archives.mainClass << ", " << archives.classCount << " classes, " << archives.resourceCount
              << " other files" << (o.signing.Wanted() ? ", signed by " + signing.signer : std::string()) << "\n";
  }
}

}  // namespace quorvel
