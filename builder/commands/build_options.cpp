// The table of `quorvel build`'s options, and what reads it directly: the command line, the
// value checks and the option lines of --help.
#include "commands/build_options.h"

#include <set>

#include "application/java_page.h"
#include "application/java_version.h"
#include "application/launch_flags.h"
#include "application/launch_limits.h"
#include "application/launch_resources.h"
#include "application/main_class.h"
#include "formats/version_info.h"
#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

namespace {

// These three build a row's field. Exactly one of the three member pointers is set, and the
// readers below tell a text, a signing text and a switch apart by which one is not null. A row
// with none set could be neither parsed nor read.
OptionField Text(std::string BuildOptions::*field) { return {field, nullptr, nullptr}; }
OptionField Signing(std::string SigningOptions::*field) { return {nullptr, field, nullptr}; }
OptionField Switch(bool BuildOptions::*field) { return {nullptr, nullptr, field}; }

// An empty value passes the first test, since it means the option was not given. The test looks at
// the very first character, so text with a leading space is refused as well.
void CheckVmArgs(const std::string& value) {
    if (!value.empty() && value[0] != '-') FailUsage("--vm-args must start with an option such as -Xmx512m");
    // The fit is checked for an empty value too.
    CheckVmArgsFit(value);
}

// The packed number is dropped here: the call is made for its refusal of a malformed version.
// SettleOptions packs the value again, and puts 1.8 in place of an empty one.
void CheckJava(const std::string& value) {
    if (!value.empty()) PackJavaVersion(value);
}

// As with the Java version, only the refusal matters here; MakeVersionInfo parses the text again.
// When it is empty, the defaults of VersionInfo stay.
void CheckVersion(const std::string& value) {
    if (!value.empty()) ParseFourPartVersion(value, "--version");
}

// An empty name is left for ChooseMainClass to settle from the class path, so only a given name is
// checked.
void CheckMainClass(const std::string& value) {
    if (!value.empty()) CheckClassName(value);
}

// An empty value stands for kDefaultPayload, which SettleOptions fills in. The rules that tie
// other options to the kind of payload are applied there, after this check.
void CheckPayload(const std::string& value) {
    if (!value.empty() && value != kPayloadIndexed && value != kPayloadArchives)
        FailUsage("--payload wants " + std::string(kPayloadIndexed) + " or " + kPayloadArchives + ", not \"" + value +
                  "\"");
}

// The order of the tests matters. At most four characters, all of them digits, means that
// std::stoi can neither throw nor overflow, and the same holds for the std::stoul in RunBuild.
// "0012" passes as 12, "0000" is refused as less than 1, and "00012" is refused for its length. An
// empty value passes and becomes 0 threads in RunBuild.
void CheckThreads(const std::string& value) {
    if (!value.empty() &&
        (value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < 1))
        FailUsage("--threads wants a number of threads from 1 to 9999, not \"" + value + "\"");
}

// Unlike the other checks, this one refuses an empty value, so the field must hold an architecture
// even when the option is not given. FindLauncher puts the text into a file name, and LoadLauncher
// takes whatever is not x86 for x64, so both rely on this check.
void CheckArch(const std::string& value) {
    if (value != "x86" && value != "x64") FailUsage("--arch wants x86 or x64, not \"" + value + "\"");
}

// OptionHelp compares these headings by address, not by text. Rows of one section must therefore
// share the constant; an equal literal written in a row could start the section a second time.
const char* const kLaunchSettings = "Launch settings";
const char* const kAppearance = "Appearance and version resource";
const char* const kApplication = "Application";
const char* const kSigning = "Signing (Authenticode, SHA-256, by osslsigncode)";
const char* const kLauncher = "Launcher";
// For rows that have no launch-setting resource. LaunchSettingRows skips them by their null
// resource, not by this form.
const SettingForm kNoSetting = SettingForm::kNone;

// A help text whose words are not all known here (a list from the format contract), broken into
// lines of at most 71 characters at its spaces.
std::string Wrapped(const std::string& text) {
    // Finished lines gather in out, each with its line break, while line holds the one being
    // filled.
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        // The 1 is the space before the word. A line of 60 characters takes a word of 10, which
        // makes 71, but a word of 11 would make 72 and starts a new line. A single word longer
        // than 71 gets a line to itself and is not split.
        if (!line.empty() && line.size() + 1 + word.size() > 71) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the space. After the last word this is one past the end of the text, which
        // ends the loop.
        start = end + 1;
    }
    // The last line gets no line break, because OptionHelp adds one after each line of a help
    // text.
    return out + line;
}

// A row an option, each in the same three lines.
// clang-format off
std::vector<BuildOption> MakeTable() {
    using B = BuildOptions;
    using S = SigningOptions;
    // The order of the rows counts: it is the order of the help, of the value checks (so it
    // decides which bad value is reported first), of the switches' flag words and of the launch
    // settings. Rows of one section must stand together, or its heading is printed twice. A row
    // with a value check needs a text field, and a row with a flag word needs a switch.
    return {
        // {flag, alias, value, field, value check,
        //  --help section, --help lines,
        //  launch-setting resource, its form, flag word of a switch, Maven parameter}
        {"--output", "-o", "APP.exe", Text(&B::output), nullptr,
         nullptr, "",
         nullptr, kNoSetting, nullptr, "output"},
        {"--flags", nullptr, "WORDS", Text(&B::flags), nullptr,  // checked with --console when settled
         kLaunchSettings, Wrapped("launch flags, comma-separated: " + KnownFlagList() +
                                  " (and LOG: a log file for a --console program)"),
         QV_RES_EXTFLAGS, SettingForm::kFlagWords, nullptr, "flags"},
        {"--vm-args", nullptr, "TEXT", Text(&B::vmArgs), CheckVmArgs,
         kLaunchSettings, "extra VM options, e.g. \"-Xmx512m -Dkey=value\"; %NAME% is the\n"
                          "environment variable NAME, %EXEDIR% the executable's folder, %% a %",
         QV_RES_VMARGS, SettingForm::kText, nullptr, "vmArgs"},
        {"--no-vmoptions-file", nullptr, nullptr, Switch(&B::noVmOptionsFile), nullptr,
         kLaunchSettings, "read no APP.vmoptions file, beside the executable or in the user's\n"
                          "folder for it (flag NOVMOPTIONS): the VM options stay as built",
         QV_RES_EXTFLAGS, SettingForm::kVmOptionsFiles, QV_FLAG_NO_VMOPTIONS, "noVmoptionsFile"},
        {"--class-path", nullptr, "TEXT", Text(&B::relativeClassPath), nullptr,
         kLaunchSettings, "extra class-path entries separated by ';', relative to the executable",
         QV_RES_RELATIVE_CLASSPATH, SettingForm::kText, nullptr, "classPath"},
        {"--java", nullptr, "VERSION", Text(&B::java), CheckJava,
         kLaunchSettings, "oldest Java runtime the application accepts: 1.8, 11, 17.0.1 (default 1.8)",
         QV_RES_TARGET_VERSION, SettingForm::kTargetVersion, nullptr, "java"},
        {"--java-text", nullptr, "TEXT", Text(&B::javaText), nullptr,
         kLaunchSettings, "how the version is named in the \"Java ... or higher is required\" message\n"
                          "(default: the --java version as given)",
         QV_RES_TARGET_VERSION, SettingForm::kTargetVersion, nullptr, "javaText"},
        {"--java-url", nullptr, "URL", Text(&B::javaUrl), CheckJavaUrl,
         kLaunchSettings, "the page where Java can be got (http or https): when no runtime is found\n"
                          "or it is too old, the box offers to open it in the user's browser",
         QV_RES_JAVA_URL, SettingForm::kText, nullptr, "javaUrl"},
        {"--splash", nullptr, "FILE", Text(&B::splash), nullptr,
         kLaunchSettings, "splash picture (PNG, GIF or JPEG) shown while Java starts",
         QV_RES_SPLASH_IMAGE, SettingForm::kPicture, nullptr, "splash"},
        {"--splash-name", nullptr, "NAME", Text(&B::splashName), nullptr,  // checked with --splash
         kLaunchSettings, "resource name under which the application finds the splash picture\n"
                          "(default: the picture's file name)",
         QV_RES_SPLASH_PATH, SettingForm::kPictureName, nullptr, "splashName"},
        {"--icon", nullptr, "FILE", Text(&B::icon), nullptr,
         kAppearance, "application icon: an .ico file, or a picture (PNG) made into\n"
                      "16, 20, 24, 32, 40, 48, 128 and 256 pixel images",
         nullptr, kNoSetting, nullptr, "icon"},
        {"--version", nullptr, "A.B.C.D", Text(&B::version), CheckVersion,
         kAppearance, "file and product version (default 1.0.0.0); Java sees it as\n"
                      "java.application.version",
         nullptr, kNoSetting, nullptr, "version"},
        {"--product", nullptr, "TEXT", Text(&B::product), nullptr,
         kAppearance, "product name (default: the executable's name)",
         nullptr, kNoSetting, nullptr, "product"},
        {"--company", nullptr, "TEXT", Text(&B::company), nullptr,
         kAppearance, "company name",
         nullptr, kNoSetting, nullptr, "company"},
        {"--description", nullptr, "TEXT", Text(&B::description), nullptr,
         kAppearance, "file description (default: the product name)",
         nullptr, kNoSetting, nullptr, "description"},
        {"--copyright", nullptr, "TEXT", Text(&B::copyright), nullptr,
         kAppearance, "copyright notice",
         nullptr, kNoSetting, nullptr, "copyright"},
        {"--main-class", nullptr, "NAME", Text(&B::mainClass), CheckMainClass,
         kApplication, "main class, when the manifest names none (or to override it)",
         nullptr, kNoSetting, nullptr, "mainClass"},
        {"--payload", nullptr, "KIND", Text(&B::payload), CheckPayload,
         kApplication, "payload (one indexed payload, each JAR kept apart) or archives (the two\n"
                       "archives of earlier versions, the class path merged into one JAR);\n"
                       "default " + std::string(kDefaultPayload),
         nullptr, kNoSetting, nullptr, "payload"},
        {"--pack200", nullptr, "PATH", Text(&B::pack200), nullptr,  // checked with --payload when settled
         kApplication, "with --payload archives: a JDK 8 to 13 pack200 program, to store the\n"
                       "classes as a Pack200 archive",
         nullptr, kNoSetting, nullptr, "pack200"},
        {"--threads", nullptr, "N", Text(&B::threads), CheckThreads,
         kApplication, "compression threads (default: one per core); the output is the same",
         nullptr, kNoSetting, nullptr, "threads"},
        {"--class-order", nullptr, "FILE", Text(&B::classOrder), nullptr,  // read when the payload is made
         kApplication, "the order the application loads its classes in, from a real run:\n"
                       "the log of `java -Xlog:class+load` (or -verbose:class), or a class name\n"
                       "a line; those classes lie first in the payload, in that order, so that a\n"
                       "start that loads them so reads forward (with --payload payload)",
         nullptr, kNoSetting, nullptr, "classOrder"},
        {"--class-path-files", nullptr, nullptr, Switch(&B::classPathFiles), nullptr,  // checked with --payload
         kApplication, "at the first start, write the JARs as real files to a cache of the\n"
                       "user's (local application data), checked against the executable at\n"
                       "every start, and run from them: for libraries that list the class\n"
                       "path (Spring scanning, Guava ClassPath, Jython and the like)",
         nullptr, kNoSetting, nullptr, "classPathFiles"},
        {"--sign-key", nullptr, "FILE", Signing(&S::key), nullptr,  // the signing options: checked by PrepareSigning
         kSigning, "PKCS#12 file with key and certificate, or a PEM private key",
         nullptr, kNoSetting, nullptr, "signKey"},
        {"--sign-cert", nullptr, "FILE", Signing(&S::certificate), nullptr,
         kSigning, "PEM certificate of the PEM key (the chain may follow it)",
         nullptr, kNoSetting, nullptr, "signCert"},
        {"--sign-password-file", nullptr, "FILE", Signing(&S::passwordFile), nullptr,
         kSigning, "read the password from the first line of FILE",
         nullptr, kNoSetting, nullptr, "signPasswordFile"},
        {"--sign-password-env", nullptr, "NAME", Signing(&S::passwordEnv), nullptr,
         kSigning, "read the password from the environment variable NAME",
         nullptr, kNoSetting, nullptr, "signPasswordEnv"},
        {"--timestamp", nullptr, "URL", Signing(&S::timestampUrl), nullptr,
         kSigning, "RFC 3161 time-stamp server",
         nullptr, kNoSetting, nullptr, "timestamp"},
        {"--arch", nullptr, "x86|x64", Text(&B::arch), CheckArch,
         kLauncher, "launcher architecture (default x86)",
         nullptr, kNoSetting, nullptr, "arch"},
        {"--launcher", nullptr, "FILE", Text(&B::launcher), nullptr,
         kLauncher, "launcher executable to use instead of the one next to quorvel",
         nullptr, kNoSetting, nullptr, "launcher"},
        {"--console", nullptr, nullptr, Switch(&B::console), nullptr,
         kLauncher, "a console program: output on the console it runs in (a log file\n"
                    "only with --flags LOG), failures on standard error too",
         nullptr, kNoSetting, nullptr, "console"},
        {"--quiet", "-q", nullptr, Switch(&B::quiet), nullptr,
         kLauncher, "print nothing on success",
         nullptr, kNoSetting, nullptr, "quiet"},
    };
}
// clang-format on

std::string& TextField(const BuildOption& row, BuildOptions& o) {
    // Gives the place to write a value to, in the build options or in the signing options nested
    // in them. A switch has neither pointer and ends in the failure; ParseBuildArguments tests for
    // switches first and so does not reach it.
    if (row.field.text) return o.*row.field.text;
    if (row.field.signingText) return o.signing.*row.field.signingText;
    Fail(std::string(row.flag) + " takes no value");
}

// Names must match in full, so a shortened option is not found. The pointer stays valid after the
// call because the table is built once and kept; null means there is no such option.
const BuildOption* FindOption(const std::string& name) {
    for (const BuildOption& row : BuildOptionTable())
        if (name == row.flag || (row.alias && name == row.alias)) return &row;
    return nullptr;
}

}  // namespace

// Built at the first call and not changed afterwards. FindOption and LaunchSettingRows hand out
// pointers into it, which would dangle if the table were returned by value or rebuilt.
const std::vector<BuildOption>& BuildOptionTable() {
    static const std::vector<BuildOption> table = MakeTable();
    return table;
}

// Gives one row for each pair of resource and form, the first in table order. AssembleResources
// adds a resource per row, so without this --java and --java-text, which describe the same one,
// would write it twice.
std::vector<const BuildOption*> LaunchSettingRows() {
    std::vector<const BuildOption*> rows;
    std::set<std::string> seen;
    // The form is part of the key because --flags and --no-vmoptions-file share a resource but
    // differ in form. Both rows are kept, and only the first of them makes AssembleResources write
    // the resource.
    for (const BuildOption& row : BuildOptionTable())
        if (row.resource && seen.insert(row.resource + std::to_string(int(row.form))).second) rows.push_back(&row);
    return rows;
}

// The reading twin of TextField. The reference points into the given options, so it must not
// outlive them. Calling it for a switch fails, so callers choose their rows first: by a value
// check, or by the kText form.
const std::string& OptionText(const BuildOption& row, const BuildOptions& o) {
    if (row.field.text) return o.*row.field.text;
    if (row.field.signingText) return o.signing.*row.field.signingText;
    Fail(std::string(row.flag) + " takes no value");
}

// Returns false as soon as help is asked for; the options may then be half filled, and the JAR and
// output have not been demanded. An option given twice keeps its last value. Values are only
// stored here; CheckOptionValues and SettleOptions judge them.
bool ParseBuildArguments(const std::vector<std::string>& args, BuildOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "-h" || a == "--help") return false;
        const BuildOption* row = FindOption(a);
        // A switch is recognised only when it is the whole argument. With a value attached, as in
        // --console=yes, it is not found here, and further down it is refused like an unknown
        // option.
        if (row && row->field.on) {
            o.*row->field.on = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // Only the first equals sign divides, so --vm-args=-Dkey=value gives the value
        // -Dkey=value. The short forms are not divided: -o takes its value from the next argument.
        size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            // Tells an empty value from a missing one: --flags= sets an empty text and must not
            // swallow the argument after it.
            inlineValue = true;
            row = FindOption(a);
        }
        if (row && !row->field.on) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) FailUsage(a + " needs a value");
                // The next argument is taken whatever it looks like, since a value such as
                // -Xmx512m itself starts with a dash. Moving i on keeps the loop from reading it
                // again as an option.
                value = args[++i];
            }
            TextField(*row, o) = value;
        } else if (a.size() > 1 && a[0] == '-') {
            FailUsage("unknown option " + a + " (see quorvel build --help)");
        } else {
            // Whatever is not an option is a class-path element, a lone dash included. The order
            // given is kept and passed on to ReadClassPath.
            o.classPath.push_back(a);
        }
    }
    // Asked only after the loop, because options and JARs may come in any order. An output given
    // as an empty text counts as missing.
    if (o.classPath.empty()) FailUsage("build needs the application's JAR (see quorvel build --help)");
    if (o.output.empty()) FailUsage("build needs -o APP.exe");
    return true;
}

// Works on the settled fields, not on the arguments, so options filled in some other way are
// checked too. Checks also run for options that were not given, which is why most of them let an
// empty value pass. Rules that involve two options are in SettleOptions, which calls this first.
void CheckOptionValues(const BuildOptions& o) {
    for (const BuildOption& row : BuildOptionTable())
        if (row.check) row.check(OptionText(row, o));
}

// Each word brings its own leading comma, so that SettleOptions can append the result straight to
// the words of --flags. When there are none, the joined text starts with a comma, and
// NormaliseFlags receives it that way.
std::string SwitchFlagWords(const BuildOptions& o) {
    std::string words;
    // The switch is read without a test for null, so a flag word may stand only in a row made with
    // Switch.
    for (const BuildOption& row : BuildOptionTable())
        if (row.flagWord && o.*row.field.on) words += std::string(",") + row.flagWord;
    return words;
}

std::string OptionHelp() {
    std::string out;
    const char* section = nullptr;
    for (const BuildOption& row : BuildOptionTable()) {
        // A row without a section, such as --output, is left out of the list and does not disturb
        // the current heading.
        if (!row.section) continue;
        if (row.section != section) out += std::string(row.section) + ":\n";
        section = row.section;
        std::string usage = std::string(row.alias ? std::string(row.alias) + ", " : "") + row.flag +
                            (row.value ? std::string(" ") + row.value : "");
        // The help starts in column 23, or in column 30 for the long signing options.
        size_t width = usage.size() < 20 ? 21 : 28;
        // Two spaces of indent come before the usage. "-q, --quiet" has 11 characters and gets 10
        // spaces, so its help starts after 23; "--sign-password-file FILE" has 25 and gets 3, so
        // its help starts after 30. The comparison keeps the unsigned subtraction from wrapping
        // round when a usage is longer than the width, and leaves one space.
        out += "  " + usage + std::string(width > usage.size() ? width - usage.size() : 1, ' ');
        // The test allows start to equal the size, so that even an empty help text ends its line.
        // Later lines are indented by 23 in every row; the two rows with the wider first column
        // have help of one line, so nothing is out of step.
        for (size_t start = 0, end; start <= row.help.size(); start = end + 1) {
            end = row.help.find('\n', start);
            if (end == std::string::npos) end = row.help.size();
            if (start > 0) out += std::string(23, ' ');
            out += row.help.substr(start, end - start) + "\n";
        }
    }
    return out;
}

}  // namespace quorvel
