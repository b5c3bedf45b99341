// quorvel: wraps a Java application (a class path of JARs and folders) into a Windows
// executable, and shows what such an executable carries. This file reads the command line.
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "application/launch_resources.h"
#include "commands/argument_file.h"
#include "commands/commands.h"
#include "io/failure.h"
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

const char* const kBuildHelp =
    "quorvel build APP.jar [LIB.jar | FOLDER ...] -o APP.exe [options]\n"
    "\n"
    "The application is a class path: the main JAR, then further JARs and class folders in\n"
    "class-path order; every JAR's manifest Class-Path is followed, relative to that JAR.\n"
    "\n"
    "Launch settings:\n"
    "  --flags WORDS        launch flags, comma-separated: SERVER, SHARE, SINGLE, NOLOG\n"
    "                       (and LOG: a log file for a --console program)\n"
    "  --vm-args TEXT       extra VM options, e.g. \"-Xmx512m -Dkey=value\"\n"
    "  --class-path TEXT    extra class-path entries separated by ';', relative to the executable\n"
    "  --java VERSION       oldest Java runtime the application accepts: 1.8, 11, 17.0.1 (default 1.8)\n"
    "  --java-text TEXT     how the version is named in the \"Java ... or higher is required\" message\n"
    "                       (default: the --java version as given)\n"
    "  --splash FILE        splash picture (PNG, GIF or JPEG) shown while Java starts\n"
    "  --splash-name NAME   resource name under which the application finds the splash picture\n"
    "                       (default: the picture's file name)\n"
    "Appearance and version resource:\n"
    "  --icon FILE          application icon: an .ico file, or a picture (PNG) made into\n"
    "                       16, 20, 24, 32, 40, 48, 128 and 256 pixel images\n"
    "  --version A.B.C.D    file and product version (default 1.0.0.0); Java sees it as\n"
    "                       java.application.version\n"
    "  --product TEXT       product name (default: the executable's name)\n"
    "  --company TEXT       company name\n"
    "  --description TEXT   file description (default: the product name)\n"
    "  --copyright TEXT     copyright notice\n"
    "Application:\n"
    "  --main-class NAME    main class, when the manifest names none (or to override it)\n"
    "  --payload KIND       payload (one indexed payload, each JAR kept apart) or archives (the two\n"
    "                       archives of earlier versions, the class path merged into one JAR);\n"
    "                       default " QUORVEL_DEFAULT_PAYLOAD
    "\n"
    "  --pack200 PATH       with --payload archives: a JDK 8 to 13 pack200 program, to store the\n"
    "                       classes as a Pack200 archive\n"
    "  --threads N          compression threads (default: one per core); the output is the same\n"
    "Signing (Authenticode, SHA-256, by osslsigncode):\n"
    "  --sign-key FILE      PKCS#12 file with key and certificate, or a PEM private key\n"
    "  --sign-cert FILE     PEM certificate of the PEM key (the chain may follow it)\n"
    "  --sign-password-file FILE   read the password from the first line of FILE\n"
    "  --sign-password-env NAME    read the password from the environment variable NAME\n"
    "  --timestamp URL      RFC 3161 time-stamp server\n"
    "Launcher:\n"
    "  --arch x86|x64       launcher architecture (default x86)\n"
    "  --launcher FILE      launcher executable to use instead of the one next to quorvel\n"
    "  --console            a console program: output on the console it runs in (a log file\n"
    "                       only with --flags LOG), failures on standard error too\n"
    "  -q, --quiet          print nothing on success\n"
    "\n"
    "Exit codes: 0 done, 1 bad input (nothing is written), 2 wrong usage.\n";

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
    std::map<std::string, std::string*> valued = {{"-o", &o.output},
                                                  {"--output", &o.output},
                                                  {"--flags", &o.flags},
                                                  {"--vm-args", &o.vmArgs},
                                                  {"--class-path", &o.relativeClassPath},
                                                  {"--java", &o.java},
                                                  {"--java-text", &o.javaText},
                                                  {"--splash", &o.splash},
                                                  {"--splash-name", &o.splashName},
                                                  {"--icon", &o.icon},
                                                  {"--version", &o.version},
                                                  {"--product", &o.product},
                                                  {"--company", &o.company},
                                                  {"--description", &o.description},
                                                  {"--copyright", &o.copyright},
                                                  {"--main-class", &o.mainClass},
                                                  {"--arch", &o.arch},
                                                  {"--launcher", &o.launcher},
                                                  {"--pack200", &o.pack200},
                                                  {"--payload", &o.payload},
                                                  {"--sign-key", &o.signing.key},
                                                  {"--sign-cert", &o.signing.certificate},
                                                  {"--sign-password-file", &o.signing.passwordFile},
                                                  {"--sign-password-env", &o.signing.passwordEnv},
                                                  {"--timestamp", &o.signing.timestampUrl}};
    std::string threads;
    valued["--threads"] = &threads;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "-h" || a == "--help") {
            std::cout << kBuildHelp;
            return kExitOk;
        }
        if (a == "-q" || a == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (a == "--console") {
            o.console = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        auto it = valued.find(a);
        if (it != valued.end()) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) FailUsage(a + " needs a value");
                value = args[++i];
            }
            *it->second = value;
        } else if (a.size() > 1 && a[0] == '-') {
            FailUsage("unknown option " + a + " (see quorvel build --help)");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) FailUsage("build needs the application's JAR (see quorvel build --help)");
    if (o.output.empty()) FailUsage("build needs -o APP.exe");
    if (!threads.empty()) {
        if (threads.size() > 4 || threads.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(threads) < 1)
            FailUsage("--threads wants a number of threads from 1 to 9999, not \"" + threads + "\"");
        o.threads = static_cast<unsigned>(std::stoi(threads));
    }
    o.classPath = positional;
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

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Buffers of the payload's size class are mapped one by one, so that each one let go is given
    // back to the system at once instead of staying in the allocator's arenas.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    std::vector<std::string> args;
    try {
        args = ExpandArgumentFiles(std::vector<std::string>(argv + 1, argv + argc));
        if (args.empty()) {
            std::cerr << kUsage;
            return kExitUsage;
        }
        std::string command = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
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
        std::cerr << "quorvel: " << f.what() << "\n";
        if (f.code == kExitUsage) std::cerr << kUsage;
        return f.code;
    } catch (const std::bad_alloc&) {
        std::cerr << "quorvel: out of memory\n";
        return kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "quorvel: " << e.what() << "\n";
        return kExitBadInput;
    }
}
