#include "application/class_order.h"

#include <unordered_set>

#include "io/files.h"
#include "io/utf.h"

namespace quorvel {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string ClassOrderEntry(const std::string& line) {
    size_t at = 0, end = line.size();
    while (at < end && Blank(line[at])) ++at;
    if (at == end || line[at] == '#') return std::string();
    static const std::string kJava8 = "[Loaded ";
    if (line.compare(at, kJava8.size(), kJava8) == 0) {
        at += kJava8.size();
    } else {
        // The unified log's decorations: time, level, tags, each in brackets.
        while (at < end && line[at] == '[') {
            size_t close = line.find(']', at);
            if (close == std::string::npos) return std::string();
            at = close + 1;
            while (at < end && Blank(line[at])) ++at;
        }
    }
    size_t stop = at;
    while (stop < end && !Blank(line[stop]) && line[stop] != ']') ++stop;
    std::string name = line.substr(at, stop - at);
    if (name.empty()) return name;
    static const std::string kClass = ".class";
    if (name.size() > kClass.size() && EndsWith(name, kClass)) name.resize(name.size() - kClass.size());
    for (char& c : name)
        if (c == '.') c = '/';
    return name + kClass;
}

std::vector<std::string> ReadClassOrder(const std::string& path) {
    Bytes text = ReadFile(std::filesystem::u8path(path));
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = begin;
        while (end < text.size() && text[end] != '\n') ++end;
        std::string name = ClassOrderEntry(std::string(text.begin() + begin, text.begin() + end));
        if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
        begin = end + 1;
    }
    return names;
}

}  // namespace quorvel
