// Manifest main-section reading for the class path, the main class and the multi-release flag.
#include "formats/manifest.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

std::vector<std::string> MainSectionLines(const std::string& manifest, std::string* rest) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < manifest.size()) {
        size_t end = manifest.find_first_of("\r\n", at);
        std::string line = manifest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t next = end == std::string::npos ? manifest.size()
                      : (manifest[end] == '\r' && end + 1 < manifest.size() && manifest[end + 1] == '\n') ? end + 2
                                                                                                          : end + 1;
        at = next;
        if (line.empty()) break;
        if (line[0] == ' ' && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
    }
    if (rest) *rest = manifest.substr(std::min(at, manifest.size()));
    return lines;
}

bool HeaderIs(const std::string& line, const std::string& header) {
    if (line.size() <= header.size() || line[header.size()] != ':') return false;
    for (size_t i = 0; i < header.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(header[i])))
            return false;
    return true;
}

std::string ManifestAttribute(const std::string& manifest, const std::string& name) {
    for (const std::string& line : MainSectionLines(manifest, nullptr)) {
        if (!HeaderIs(line, name)) continue;
        std::string value = line.substr(name.size() + 1);
        size_t first = value.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        size_t last = value.find_last_not_of(" \t");
        return value.substr(first, last - first + 1);
    }
    return std::string();
}

std::string ManifestMainClass(const std::string& manifest) { return ManifestAttribute(manifest, "Main-Class"); }

bool IsManifestName(const std::string& name) {
    static const std::string manifest = "META-INF/MANIFEST.MF";
    if (name.size() != manifest.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != manifest[i]) return false;
    return true;
}

}  // namespace quorvel
