// quorvel: wraps a Java application (a class path of JARs and folders) into a Windows
// executable, and shows what such an executable carries. This file reads the command line as far
// as the command (its argument files expanded, the help texts, the exit codes); the options of
// build are read by build_options.cpp.
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/argument_file.h"
#include "commands/commands.h"
#include "io/failure.h"
#include "io/mapped_file.h"
#include "io/process.h"

using namespace quorvel;

namespace {

const char* const kToolVersion = "1.0.0";

const char* const kUsage =
    "Usage:\n"
    "  quorvel build APP.jar [LIB.jar | FOLDER ...] -o APP.exe [options]\n"
    "                                   wrap an application into a Windows executable\n"
    "  quorvel inspect APP.exe [--extract NAME -o FILE]\n"
    "                                   show what an executable carries, or write one resource\n"
    "  quorvel --help | --version\n"
    "Any argument @FILE stands for the arguments in FILE (split as the JDK's tools split @files).\n";

// The head and the foot of `quorvel build --help`; the option lines come from the table.
const char* const kBuildHelpHead =
    "quorvel build APP.jar [LIB.jar | FOLDER ...] -o APP.exe [options]\n"
    "\n"
    "The application is a class path: the main JAR, then further JARs and class folders in\n"
    "class-path order; every JAR's manifest Class-Path is followed, relative to that JAR.\n"
    "\n";
const char* const kBuildHelpFoot = "\nExit codes: 0 done, 1 bad input (nothing is written), 2 wrong usage.\n";

const char* const kInspectHelp =
    "quorvel inspect APP.exe\n"
    "quorvel inspect APP.exe --extract NAME -o FILE\n"
    "\n"
    "Prints the launch settings, the version resource, the icon, the main class, the carried\n"
    "application (the JARs of the payload with their entry counts and what is shadowed, or the\n"
    "two archives of earlier builds) and every resource with its size. With --extract, writes\n"
    "the bytes of the RT_RCDATA resource NAME (PAYLOAD, for example) to FILE.\n";

int Build(const std::vector<std::string>& args, const char* argv0) {
    BuildOptions o;
    if (!ParseBuildArguments(args, o)) {
        std::cout << kBuildHelpHead << OptionHelp() << kBuildHelpFoot;
        return kExitOk;
    }
    o.selfPath = OwnExecutablePath(argv0);
    RunBuild(o);
    return kExitOk;
}

int Inspect(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::cout << kInspectHelp;
        return kExitOk;
    }
    std::string exe, extract, output;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--extract" || a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) FailUsage(a + " needs a value");
            (a == "--extract" ? extract : output) = args[++i];
        } else if (a.empty() || a[0] == '-' || !exe.empty()) {
            FailUsage("inspect needs exactly one executable");
        } else {
            exe = a;
        }
    }
    if (exe.empty()) FailUsage("inspect needs exactly one executable");
    if (extract.empty() != output.empty()) FailUsage("--extract NAME and -o FILE go together");
    if (!extract.empty()) {
        RunExtract(exe, extract, output);
    } else {
        RunInspect(exe);
    }
    return kExitOk;
}

// Prints the message a run ends with and returns its exit code. When an input changed while it
// was read, that is the message, whatever went wrong over the bytes read from it.
int Report(const std::string& message, int code) {
    std::string changed = InputChangedMessage();
    if (!changed.empty()) {
        std::cerr << "quorvel: " << changed << "\n";
        return kExitBadInput;
    }
    std::cerr << "quorvel: " << message << "\n";
    if (code == kExitUsage) std::cerr << kUsage;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Buffers of the payload's size class are mapped one by one, so that each one let go is given
    // back to the system at once instead of staying in the allocator's arenas.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // The workers' arenas grow 4 MiB at a time rather than by what each allocation needs: each
    // growth changes the protection of the arena's pages, which holds up every other thread's page
    // faults (nearly a thousand growths in a build of 50 MB on 15 threads; 67 with the pad, as
    // with 16 MiB). The pages are not touched until used; the pad also stays when an arena gives
    // memory back, which 16 MiB made 1-2 MiB more of the peak of a small build.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
    std::vector<std::string> args;
    try {
        args = ExpandArgumentFiles(std::vector<std::string>(argv + 1, argv + argc));
        if (args.empty()) {
            std::cerr << kUsage;
            return kExitUsage;
        }
        std::string command = args[0];
        std::vector<std::string> rest(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
        if (command == "-h" || command == "--help" || command == "help") {
            std::cout << "quorvel " << kToolVersion << ": wraps a Java application into one Windows executable.\n\n"
                      << kUsage << "\nquorvel build --help lists the build options.\n";
            return kExitOk;
        }
        if (command == "--version") {
            std::cout << "quorvel " << kToolVersion << "\n";
            return kExitOk;
        }
        if (command == "build") return Build(rest, argv[0]);
        if (command == "inspect") return Inspect(rest);
        FailUsage("unknown command \"" + command + "\"");
    } catch (const Failure& f) {
        return Report(f.what(), f.code);
    } catch (const std::bad_alloc&) {
        return Report("out of memory", kExitBadInput);
    } catch (const std::exception& e) {
        return Report(e.what(), kExitBadInput);
    }
}
