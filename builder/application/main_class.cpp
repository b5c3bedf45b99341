// The application's main class: the name the user gives, or the main JAR's manifest's.
#include "application/main_class.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "formats/manifest.h"
#include "io/failure.h"
#include "io/utf.h"

namespace quorvel {

void CheckClassName(const std::string& name) {
    bool ok = !name.empty() && name.front() != '.' && name.back() != '.' && !EndsWith(name, ".class");
    for (char c : name)
        if (c == '/' || c == '\\' || c == ';' || c == '[' || std::isspace(static_cast<unsigned char>(c))) ok = false;
    if (!ok) FailUsage("--main-class wants a dotted class name such as com.example.Main, not \"" + name + "\"");
}

MainClassChoice ChooseMainClass(const ClassPath& cp, const std::string& given) {
    const ClassPathJar& main = cp.jars[0];
    MainClassChoice choice;
    if (!given.empty()) {
        choice = {given, "--main-class"};
    } else {
        if (main.manifest < 0)
            Fail(main.what + " has no manifest (META-INF/MANIFEST.MF); give --main-class to name the main class");
        choice = {ManifestMainClass(main.manifestText), "the manifest of " + main.name};
        if (choice.name.empty()) Fail(main.what + " names no Main-Class in its manifest; give --main-class to name it");
    }
    std::string path = choice.name;
    std::replace(path.begin(), path.end(), '.', '/');
    path += ".class";
    bool found = false;
    for (const ClassPathJar& jar : cp.jars)
        for (const ZipItem& e : jar.entries) found = found || e.name == path;
    if (!found)
        std::cerr << "quorvel: warning: the main class " << choice.name
                  << " is in no JAR or folder of the class path\n";
    return choice;
}

}  // namespace quorvel
