// The main class as the user names it: a dotted class name.
#include "application/main_class.h"

#include <cctype>

#include "io/failure.h"

namespace quorvel {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void CheckClassName(const std::string& name) {
    bool ok = !name.empty() && name.front() != '.' && name.back() != '.' && !EndsWith(name, ".class");
    for (char c : name)
        if (c == '/' || c == '\\' || c == ';' || c == '[' || std::isspace(static_cast<unsigned char>(c))) ok = false;
    if (!ok) FailUsage("--main-class wants a dotted class name such as com.example.Main, not \"" + name + "\"");
}

}  // namespace quorvel
