#include <cstdio>
#include <iostream>
#include <sstream>

#include "catalog.h"
#include "commands.h"
#include "icon.h"
#include "pe_image.h"
#include "signing.h"
#include "version_info.h"
#include "zip_archive.h"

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

void PrintSetting(const PeImage& img, const char* name, bool nulText) {
  const Resource* r = Rcdata(img, name);
  std::cout << "  " << name << std::string(20 - std::string(name).size(), ' ');
  if (!r) {
    std::cout << "(none)\n";
  } else {
    std::cout << QuotedText(r->data, nulText) << "\n";
  }
}

size_t TotalBytes(const std::vector<ZipEntry>& entries) {
  size_t n = 0;
  for (const ZipEntry& e : entries) n += e.data.size();
  return n;
}

void PrintArchives(const PeImage& img) {
  std::cout << "Application:\n";
  if (const Resource* r = Rcdata(img, kClassesPackGz)) {
    Bytes inner = Gunzip(r->data, "CLASSES_PACK_GZ");
    if (LooksLikeZip(inner)) {
      std::vector<ZipEntry> entries = ReadZip(inner, "the classes archive");
      std::string mainClass;
      size_t classes = 0;
      for (const ZipEntry& e : entries) {
        if (e.name == "META-INF/MANIFEST.MF")
          mainClass = ManifestMainClass(std::string(e.data.begin(), e.data.end()));
        else
          ++classes;
      }
      std::cout << "  Main class          " << (mainClass.empty() ? "(none)" : mainClass) << "\n";
      std::cout << "  Classes archive     " << classes << " class files, " << TotalBytes(entries) << " bytes in a "
                << inner.size() << "-byte JAR, gzip " << r->data.size() << " bytes\n";
    } else if (inner.size() >= 4 && inner[0] == 0xCA && inner[1] == 0xFE && inner[2] == 0xD0 && inner[3] == 0x0D) {
      std::cout << "  Main class          (inside a Pack200 archive, not readable here)\n";
      std::cout << "  Classes archive     Pack200, " << inner.size() << " bytes, gzip " << r->data.size() << " bytes\n";
    } else {
      std::cout << "  Classes archive     unknown content, gzip " << r->data.size() << " bytes\n";
    }
  } else {
    std::cout << "  Classes archive     (none)\n";
  }
  if (const Resource* r = Rcdata(img, kResourcesGz)) {
    Bytes inner = Gunzip(r->data, "RESOURCES_GZ");
    std::vector<ZipEntry> entries = ReadZip(inner, "the resources archive");
    std::cout << "  Resources archive   " << entries.size() << " files, " << TotalBytes(entries) << " bytes in a "
              << inner.size() << "-byte ZIP, gzip " << r->data.size() << " bytes\n";
  } else {
    std::cout << "  Resources archive   (none)\n";
  }
}

}  // namespace

void RunInspect(const std::string& exe) {
  PeImage img = ReadPeImage(ReadFile(std::filesystem::u8path(exe)), exe);
  uint32_t checksum = PeChecksum(img.file, img.optionalOffset + 64);
  std::cout << exe << ": " << img.file.size() << " bytes, "
            << (img.pe32plus ? "PE32+ " : "PE32 ") << (img.machine == 0x14c ? "x86" : img.machine == 0x8664 ? "x64" : "other machine")
            << (img.isSigned ? ", signed" : "") << ", checksum 0x" << std::hex << img.checksum << std::dec << (checksum == img.checksum ? " (valid)" : " (wrong)") << "\n";

  PrintSignature(img);

  std::cout << "Launch settings:\n";
  PrintSetting(img, kExtFlags, true);
  PrintSetting(img, kVmArgs, true);
  PrintSetting(img, kRelativeClassPath, true);
  std::cout << "  TARGET_VERSION      ";
  if (const Resource* r = Rcdata(img, kTargetVersion)) {
    if (r->data.size() < 4) {
      std::cout << "damaged (" << r->data.size() << " bytes)\n";
    } else {
      uint32_t packed = Read32(r->data, 0, "TARGET_VERSION");
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08x", packed);
      std::cout << PackedVersionText(packed) << " (" << hex << "), shown as "
                << QuotedText(Bytes(r->data.begin() + 4, r->data.end()), true) << "\n";
    }
  } else {
    std::cout << "(none: the launcher needs it)\n";
  }
  std::cout << "  SPLASH_IMAGE        ";
  if (const Resource* r = Rcdata(img, kSplashImage)) {
    std::string format;
    std::cout << (IsSplashPicture(r->data, &format) ? format : std::string("not a picture")) << ", " << r->data.size() << " bytes\n";
  } else {
    std::cout << "(none)\n";
  }
  PrintSetting(img, kSplashPath, false);

  if (const Resource* r = FindResource(img.resources, kRtVersion, ResourceId::Number(1))) {
    VersionInfo info = ParseVersionResource(r->data, "the version resource");
    std::cout << "Version resource:\n  file version " << FourPartText(info.fileVersion) << ", product version "
              << FourPartText(info.productVersion) << " (the launcher passes -Djava.application.version="
              << FourPartText(info.fileVersion) << ")\n";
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
  PrintArchives(img);

  std::cout << "Resources:\n";
  for (const Resource& r : img.resources) {
    std::string type = ResourceTypeText(r.type);
    std::string name = r.name.Text();
    std::cout << "  " << type << std::string(type.size() < 16 ? 16 - type.size() : 1, ' ') << name
              << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') << "lang " << r.language << "  "
              << r.data.size() << " bytes\n";
  }
}

}  // namespace quorvel
