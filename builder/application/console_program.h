// Console programs: `quorvel build --console` marks the launcher with the console subsystem; the
// launcher reads the mark at run time. A console program's output belongs on its console, so it
// gets no log file unless the flags ask for one with LOG.
#pragma once

#include <string>

#include "formats/pe_image.h"

namespace quorvel {

// The flags text for the launch settings: for a console program without the word LOG, NOLOG is
// added; the word LOG itself is taken out. Fails (usage) for LOG without --console or LOG with
// NOLOG. Words are separated as --flags separates them; the result is checked by NormaliseFlags.
std::string ConsoleFlags(const std::string& flags, bool console);

// Writes the subsystem into the image's optional header: the console's (3) or the GUI's (2).
void SetSubsystem(PeImage& image, bool console);

// Whether the image's optional header names the console subsystem.
bool IsConsoleImage(const PeImage& image);

}  // namespace quorvel
