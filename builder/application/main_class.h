// The application's main class: the name the user gives checked, and the choice between it and
// the main JAR's manifest, with the messages of both.
#pragma once

#include <string>

#include "application/class_path.h"

namespace quorvel {

// Fails with usage unless the text is a dotted class name such as com.example.Main.
void CheckClassName(const std::string& name);

struct MainClassChoice {
    std::string name;
    std::string origin;  // "the manifest of app.jar" or "--main-class"
};

// The main class: the given name (--main-class), or the main JAR's manifest's. Fails, saying what
// to do, when neither names one; warns when no element of the class path holds it.
MainClassChoice ChooseMainClass(const ClassPath& cp, const std::string& given);

}  // namespace quorvel
