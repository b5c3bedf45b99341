// Manifest main-section reading for the class path, the main class and the multi-release flag.
#include "formats/manifest.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

// Percent-decoding of one Class-Path URL.
std::string UrlDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The URL's scheme in lower case ("file", "http"), or empty for a relative URL.
std::string Scheme(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::string();
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string();
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return scheme;
}

}  // namespace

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

std::vector<ClassPathReference> ClassPathReferences(const std::string& value) {
    std::vector<ClassPathReference> out;
    size_t at = 0;
    while (at < value.size()) {
        size_t start = value.find_first_not_of(" \t\r\n\f", at);
        if (start == std::string::npos) break;
        size_t end = value.find_first_of(" \t\r\n\f", start);
        if (end == std::string::npos) end = value.size();
        ClassPathReference ref{value.substr(start, end - start), ClassPathReference::kRelative, std::string()};
        at = end;
        std::string scheme = Scheme(ref.url);
        std::string decoded = UrlDecoded(ref.url);
        if (scheme == "file") {
            // The scheme has no '%' in it, so the decoded text starts with it too.
            std::string rest = decoded.substr(5);
            if (rest.compare(0, 2, "//") == 0)
                rest = rest.substr(rest.find('/', 2) == std::string::npos ? rest.size() : rest.find('/', 2));
            ref.kind = ClassPathReference::kFile;
            ref.path = rest;
        } else if (scheme.empty()) {
            ref.path = decoded;
        } else {
            ref.kind = ClassPathReference::kNotLocal;
        }
        if (ref.path.find('\0') != std::string::npos) {
            ref.kind = ClassPathReference::kNotLocal;
            ref.path.clear();
        }
        out.push_back(std::move(ref));
    }
    return out;
}

}  // namespace quorvel
