// The application's main class as the user names it.
#pragma once

#include <string>

namespace quorvel {

// Fails with usage unless the text is a dotted class name such as com.example.Main.
void CheckClassName(const std::string& name);

}  // namespace quorvel
