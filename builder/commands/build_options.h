// The options of `quorvel build`: the record they fill, and the one table of them, a row an
// option, that the command line, --help, the build's checks, `inspect` and the test of the Maven
// plugin's parameters all read. An option that reaches the launcher is its row here, its
// resource name in launcher/format.h and the launch step that reads it.
#pragma once

#include <string>
#include <vector>

#include "signing/signing.h"

namespace quorvel {

struct BuildOptions {
    std::vector<std::string> classPath;  // the main JAR first, then JARs and class folders in order
    std::string output;
    std::string flags, vmArgs, relativeClassPath;
    std::string java, javaText;
    std::string javaUrl;  // the page where Java can be got, offered when there is none or too old a one
    std::string splash, splashName;
    std::string icon;
    std::string version, product, company, description, copyright;
    std::string mainClass;
    std::string arch = "x86";
    std::string launcher, pack200;
    std::string payload;     // "payload" or "archives"; empty for the default
    std::string threads;     // compression threads, a number from 1 to 9999; empty for one per core
    std::string classOrder;  // a file of the order the application loads its classes in; empty for none
    std::string selfPath;    // where the quorvel program lies, to find the launchers next to it
    bool quiet = false;
    bool console = false;          // a console-subsystem executable
    bool noVmOptionsFile = false;  // the launcher reads no VM options files
    bool classPathFiles = false;   // the JARs become real files in the user's cache at start
    SigningOptions signing;        // signing wanted when any of its options is given
};

// How an option's launch-setting resource is written, and how `inspect` shows it.
enum class SettingForm {
    kNone,            // no RT_RCDATA launch setting of its own
    kText,            // the option's text and a NUL, left out when empty; shown quoted
    kFlagWords,       // the settled flag words and a NUL, left out when none; shown quoted
    kTargetVersion,   // the packed minimum version and its display text, always written
    kPicture,         // the picture file's bytes; shown as its format and size
    kPictureName,     // the picture's name, no NUL, written with the picture; shown quoted
    kVmOptionsFiles,  // a switch's flag word; shown as which VM options files the launcher reads
};

// Where an option's value goes: one of the three is set.
struct OptionField {
    std::string BuildOptions::*text = nullptr;
    std::string SigningOptions::*signingText = nullptr;
    bool BuildOptions::*on = nullptr;  // a switch: it takes no value
};

struct BuildOption {
    const char* flag;   // "--vm-args"
    const char* alias;  // a second spelling ("-o", "-q"), or null
    const char* value;  // what --help calls the value ("TEXT"); null for a switch
    OptionField field;
    // Fails on a value the build cannot take (called with the value, empty when not given);
    // null when any text will do or the value is settled together with other options.
    void (*check)(const std::string& value);
    const char* section;   // the heading of --help it is listed under; null: not listed there
    std::string help;      // its lines of --help, '\n' between them
    const char* resource;  // the RT_RCDATA launch setting it becomes (format.h's name), or null
    SettingForm form;
    const char* flagWord;  // the EXTFLAGS word a switch adds when given, or null
    const char* maven;     // the Maven plugin's parameter (and property quorvel.NAME)
};

// The table, in --help's order.
const std::vector<BuildOption>& BuildOptionTable();

// The first row of each launch-setting resource and form, in table order: the order the build
// writes them and `inspect` shows them.
std::vector<const BuildOption*> LaunchSettingRows();

// The option's text value; fails for a switch.
const std::string& OptionText(const BuildOption& row, const BuildOptions& o);

// Reads `quorvel build`'s arguments (after "build") into the record; the class path is what is
// not an option. Returns false, having read no further, at -h or --help. Fails with usage on an
// unknown option, a missing value, no class path or no -o. Values are not checked here:
// CheckOptionValues does that.
bool ParseBuildArguments(const std::vector<std::string>& args, BuildOptions& o);

// Runs every row's value check, in table order; throws Failure.
void CheckOptionValues(const BuildOptions& o);

// The flag words of the switches given, each after a comma (",NOVMOPTIONS").
std::string SwitchFlagWords(const BuildOptions& o);

// The option lines of `quorvel build --help`, by section.
std::string OptionHelp();

}  // namespace quorvel
