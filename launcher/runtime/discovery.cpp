// Runtime discovery: finds a Java runtime for the executable, makes its VM library reachable
// through PATH and JAVA_HOME, and builds the VM option strings of RuntimeDiscovery.
#include "runtime/runtime_internal.h"

RuntimeDiscoveryRecord RuntimeDiscovery;

enum { MAX_LIBRARY_JARS = 512 };

// What one run of DiscoverRuntime works from; valid only while it runs.
struct DiscoveryRun {
    char executablePath[PATH_CAPACITY];
    char executableDirectory[PATH_CAPACITY];  // empty when the path is unknown
    int executableKnown;
    int serverPreference;
    char javaHome[PATH_CAPACITY];  // JAVA_HOME, when set and it fits whole
    int haveJavaHome;
    int modularRuntime;  // the chosen runtime has no lib\ext: its lib JARs go onto the class path
};
static DiscoveryRun run;

// 1 when the directory holds a backslash, is longer than three characters and ends in "\bin"
// in any letter case.
static int EndsInBin(const char* directory) {
    size_t length = TextLength(directory);
    if (length <= 3 || !FindLastChar((char*)directory, '\\')) return 0;
    return EqualsIgnoreCase(directory + length - 4, "\\bin");
}

// The directory with its last backslash and what follows taken away, into target; 0 when there
// is no backslash.
static int ParentDirectory(char* target, const char* directory) {
    return CopyText(target, PATH_CAPACITY, directory) && CutAtLastChar(target, '\\');
}

static int HasVmLibrary(const char* vmDirectory) {
    char library[PATH_CAPACITY];
    return JoinPath(library, sizeof library, vmDirectory, "\\jvm.dll") && PathExists(library);
}

// Takes R as the runtime: its bin and lib\ext directories, and the server VM when it is
// preferred and present, else the client VM. A runtime without a client VM but with a server
// VM (every modern one) gets the server VM. Returns 0, adopting nothing, when R's paths do not
// fit their buffers whole.
static int AdoptRuntime(const char* runtime) {
    char bin[PATH_CAPACITY], ext[PATH_CAPACITY], server[PATH_CAPACITY], client[PATH_CAPACITY];
    char library[PATH_CAPACITY];
    if (!JoinPath(bin, sizeof bin, runtime, "\\bin") || !JoinPath(ext, sizeof ext, runtime, "\\lib\\ext") ||
        !JoinPath(server, sizeof server, runtime, "\\bin\\server") ||
        !JoinPath(client, sizeof client, runtime, "\\bin\\client") ||
        !JoinPath(library, sizeof library, server, "\\jvm.dll"))
        return 0;
    CopyText(RuntimeDiscovery.binDirectory, PATH_CAPACITY, bin);
    CopyText(RuntimeDiscovery.extDirectory, PATH_CAPACITY, ext);
    CopyText(RuntimeDiscovery.runtimeDirectory, PATH_CAPACITY, runtime);
    const char* chosen = client;
    if (run.serverPreference && HasVmLibrary(server))
        chosen = server;
    else if (!HasVmLibrary(client) && HasVmLibrary(server))
        chosen = server;
    CopyText(RuntimeDiscovery.vmDirectory, PATH_CAPACITY, chosen);
    return 1;
}

// A runtime folder candidate: taken when it is a directory.
static int TryRuntime(const char* runtime, int setJavaHome) {
    if (!IsDirectory(runtime) || !AdoptRuntime(runtime)) return 0;
    if (setJavaHome) SetEnvironmentVariableA("JAVA_HOME", runtime);
    return 1;
}

static void ForgetRuntime(void) {
    RuntimeDiscovery.binDirectory[0] = 0;
    RuntimeDiscovery.vmDirectory[0] = 0;
    RuntimeDiscovery.extDirectory[0] = 0;
    RuntimeDiscovery.runtimeDirectory[0] = 0;
}

// JAVA_HOME naming a runtime itself (a JDK 9 or later has no jre folder). JAVA_HOME stays as it is.
static int TryJavaHomeItself(const char* javaHome) {
    char runtime[PATH_CAPACITY], server[PATH_CAPACITY], client[PATH_CAPACITY];
    CopyText(runtime, sizeof runtime, javaHome);
    size_t length = TextLength(runtime);
    if (length > 3 && runtime[length - 1] == '\\') runtime[length - 1] = 0;
    if (!JoinPath(server, sizeof server, runtime, "\\bin\\server") ||
        !JoinPath(client, sizeof client, runtime, "\\bin\\client"))
        return 0;
    if (!HasVmLibrary(server) && !HasVmLibrary(client)) return 0;
    return AdoptRuntime(runtime);
}

// Appends the text only when all of it fits, so that a list never ends in a cut path.
static int AppendWhole(char* target, size_t capacity, const char* first, const char* second) {
    if (TextLength(target) + TextLength(first) + TextLength(second) + 1 > capacity) return 0;
    AppendText(target, capacity, first);
    AppendText(target, capacity, second);
    return 1;
}

// Appends the absolute entries of a ";"-separated list, each followed by ";", as long as they fit
// whole; relative and empty entries are left out, since the VM would resolve them against the
// current directory. The list is cut in place.
static void AppendAbsoluteEntries(char* target, size_t capacity, char* list) {
    for (char* entry = NextListEntry(&list, ';'); entry; entry = NextListEntry(&list, ';'))
        if (IsAbsolutePath(entry) && !AppendWhole(target, capacity, entry, ";")) return;
}

// Makes the path fit for a ";"-separated list in place: a path holding ";" becomes its short form,
// which holds none (8.3 names cannot). Returns 0, leaving the path as it is, when it holds ";"
// and the volume gives it no short form without one.
static int ListablePath(char* path) {
    if (!FindText(path, ";")) return 1;
    char shortForm[PATH_CAPACITY];
    DWORD length = GetShortPathNameA(path, shortForm, sizeof shortForm);
    if (length == 0 || length >= sizeof shortForm || FindText(shortForm, ";")) return 0;
    return CopyText(path, PATH_CAPACITY, shortForm);
}

static int HasJarExtension(const char* name) {
    size_t length = TextLength(name);
    return length > 4 && EqualsIgnoreCase(name + length - 4, ".jar");
}

// Puts the JAR files of a lib folder onto the class path, sorted by name, each as a full path.
static void AddJarFiles(const char* directory) {
    char pattern[PATH_CAPACITY];
    if (!JoinPath(pattern, sizeof pattern, directory, "\\*.jar")) return;
    typedef char Name[MAX_PATH];
    Name* names = (Name*)MemAlloc(sizeof(Name) * MAX_LIBRARY_JARS);
    if (!names) return;
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasJarExtension(found.cFileName)) continue;
            int at = count;
            while (at > 0 && CompareIgnoreCase(names[at - 1], found.cFileName) > 0) {
                CopyText(names[at], MAX_PATH, names[at - 1]);
                --at;
            }
            CopyText(names[at], MAX_PATH, found.cFileName);
            ++count;
        } while (count < MAX_LIBRARY_JARS && FindNextFileA(search, &found));
        FindClose(search);
    }
    for (int i = 0; i < count; ++i) {
        char entry[PATH_CAPACITY];
        if (JoinPath(entry, sizeof entry, directory, "\\") && AppendText(entry, sizeof entry, names[i]) &&
            ListablePath(entry))
            AppendWhole(RuntimeDiscovery.classPathOption, LIST_CAPACITY, ";", entry);
    }
    MemFree(names);
}

// A lib folder next to the executable: onto the class path, the extension directories (its JARs
// onto the class path instead for a modular runtime), the library path and the front of PATH.
static void AddLibraryDirectory(const char* directory) {
    if (!IsDirectory(directory)) return;
    AppendWhole(RuntimeDiscovery.classPathOption, LIST_CAPACITY, ";", directory);
    if (run.modularRuntime)
        AddJarFiles(directory);
    else
        AppendWhole(RuntimeDiscovery.extDirsOption, LIST_CAPACITY, directory, ";");
    AppendWhole(RuntimeDiscovery.libraryPathOption, LIST_CAPACITY, directory, ";");
    PrependToPath(directory);
}

// The RELATIVE_CLASSPATH entries, cut in place at each ";": an entry without ":" is taken
// relative to the executable's folder. An entry that would not fit whole is left out.
static void AddRelativeClassPath(char* text) {
    char entry[LIST_CAPACITY];
    for (char* item = NextListEntry(&text, ';'); item; item = NextListEntry(&text, ';')) {
        if (!*item) continue;
        entry[0] = 0;
        int fits = 1;
        if (!FindText(item, ":"))
            fits = run.executableKnown && JoinPath(entry, sizeof entry, run.executableDirectory, "\\");
        if (fits && AppendText(entry, sizeof entry, item))
            AppendWhole(RuntimeDiscovery.classPathOption, LIST_CAPACITY, entry, ";");
    }
}

// The executable's own folder as a list entry, into target of PATH_CAPACITY bytes: a drive root
// keeps its backslash, since "D:" alone names the current directory of drive D. Returns 0, with
// no entry to use, when the executable's path is unknown or the entry does not fit whole.
static int OwnFolderEntry(char* target) {
    if (!run.executableKnown || !CopyText(target, PATH_CAPACITY, run.executableDirectory)) return 0;
    size_t length = TextLength(target);
    return length > 0 && (target[length - 1] != ':' || AppendText(target, PATH_CAPACITY, "\\"));
}

// Takes away a ";" that ends the list option, which the VM would read as an empty entry, that is
// the current directory.
static void CutTrailingSeparator(char* option) {
    size_t length = TextLength(option);
    if (length > 0 && option[length - 1] == ';') option[length - 1] = 0;
}

// The executable's path, name, version and policy options.
static void BuildExecutableOptions(void) {
    char versionText[32];
    FileVersionText(versionText, sizeof versionText);
    JoinPath(RuntimeDiscovery.applicationVersionOption, VERSION_OPTION_CAPACITY,
             "-Djava.application.version=", versionText);
    if (!run.executableKnown) return;
    JoinPath(RuntimeDiscovery.applicationPathOption, OPTION_CAPACITY,
             "-Djava.application.path=", run.executableDirectory);
    char* fileName = FindLastChar(run.executablePath, '\\');
    fileName = fileName ? fileName + 1 : run.executablePath;
    JoinPath(RuntimeDiscovery.applicationNameOption, OPTION_CAPACITY, "-Djava.application.name=", fileName);
    char policy[OPTION_CAPACITY];
    if (JoinPath(policy, sizeof policy, run.executableDirectory, "\\") && AppendText(policy, sizeof policy, fileName)) {
        CutAtLastChar(policy + TextLength(run.executableDirectory) + 1, '.');
        if (AppendText(policy, sizeof policy, ".policy") && PathExists(policy))
            JoinPath(RuntimeDiscovery.securityPolicyOption, OPTION_CAPACITY, "-Djava.security.policy=", policy);
    }
}

// ---------------------------------------------------------------------------------------------
// The runtime search: the candidates in order. Each says SEARCH_FOUND (the runtime is adopted),
// SEARCH_GO_ON (try the next one) or SEARCH_STOPPED (the search ends with nothing found).
enum SearchResult { SEARCH_FOUND, SEARCH_GO_ON, SEARCH_STOPPED };

static int FoundWhen(int taken) { return taken ? SEARCH_FOUND : SEARCH_GO_ON; }

// A private runtime shipped in a jre folder next to the executable; JAVA_HOME is set to it.
static int JreNextToExecutable(void) {
    char candidate[PATH_CAPACITY];
    return FoundWhen(run.executableKnown && JoinPath(candidate, sizeof candidate, run.executableDirectory, "\\jre") &&
                     TryRuntime(candidate, 1));
}

// The same beside a bin folder that holds the executable (APP\bin\app.exe and APP\jre).
static int JreBesideBinFolder(void) {
    char candidate[PATH_CAPACITY], parent[PATH_CAPACITY];
    const char* e = run.executableDirectory;
    return FoundWhen(run.executableKnown && EndsInBin(e) && ParentDirectory(parent, e) &&
                     JoinPath(candidate, sizeof candidate, parent, "\\jre") && TryRuntime(candidate, 1));
}

// The jre folder of a JDK 8 or earlier that JAVA_HOME names; JAVA_HOME stays as it is.
static int JreUnderJavaHome(void) {
    char candidate[PATH_CAPACITY];
    if (!run.haveJavaHome) return SEARCH_GO_ON;
    size_t length = TextLength(run.javaHome);
    const char* jre = run.javaHome[length - 1] == '\\' ? "jre" : "\\jre";
    return FoundWhen(JoinPath(candidate, sizeof candidate, run.javaHome, jre) && TryRuntime(candidate, 0));
}

// The current runtime that installers of Java 8 and earlier register. A registration whose
// "JavaHome" cannot be read ends the search with the VM library it names kept as registered.
static int ClassicRegistration(void) {
    if (RegistryWay("SOFTWARE\\JavaSoft\\Java Runtime Environment") == REGISTRY_FOUND) return SEARCH_FOUND;
    return RuntimeDiscovery.vmDirectory[0] ? SEARCH_STOPPED : SEARCH_GO_ON;
}

// JAVA_HOME naming a runtime itself: a JDK 9 or later has no jre folder.
static int JavaHomeItself(void) { return FoundWhen(run.haveJavaHome && TryJavaHomeItself(run.javaHome)); }

// The keys that installers of Java 9 and later write, looked at only when nothing else was
// found; a half-read registration is forgotten before the next candidate.
static int ModernRegistration(const char* key) {
    if (RegistryWay(key) == REGISTRY_FOUND) return SEARCH_FOUND;
    ForgetRuntime();
    return SEARCH_GO_ON;
}
static int ModernJreRegistration(void) { return ModernRegistration("SOFTWARE\\JavaSoft\\JRE"); }
static int ModernJdkRegistration(void) { return ModernRegistration("SOFTWARE\\JavaSoft\\JDK"); }

static int (*const RuntimeCandidates[])(void) = {
    JreNextToExecutable, JreBesideBinFolder,    JreUnderJavaHome,      ClassicRegistration,
    JavaHomeItself,      ModernJreRegistration, ModernJdkRegistration,
};

// Runs the candidates in order. Returns 1 when a runtime was found and the list options are to
// be built, 0 when none was or the search stopped early. A JAVA_HOME that does not fit 260 bytes
// is not used at all rather than cut.
static int SearchRuntime(void) {
    // Read in UTF-16, so that a runtime installed under a folder the code page cannot spell is
    // still named by a path the VM can open (its short form).
    wchar_t javaHome[PATH_CAPACITY];
    DWORD length = GetEnvironmentVariableW(L"JAVA_HOME", javaHome, PATH_CAPACITY);
    run.haveJavaHome = length > 0 && length < PATH_CAPACITY && AnsiPathOf(javaHome, run.javaHome);
    if (!run.haveJavaHome) run.javaHome[0] = 0;
    for (size_t i = 0; i < sizeof RuntimeCandidates / sizeof RuntimeCandidates[0]; ++i) {
        int result = RuntimeCandidates[i]();
        if (result != SEARCH_GO_ON) return result == SEARCH_FOUND;
    }
    return 0;
}

// Finds the runtime and fills RuntimeDiscovery, JAVA_HOME and PATH (see the head of this file).
// Shows nothing and returns nothing: a runtime that was not found shows when its VM library
// cannot be loaded. Content that does not fit a field whole is left out, never cut.
void DiscoverRuntime(char* relativeClassPath, int serverPreference) {
    RuntimeDiscoveryRecord* d = &RuntimeDiscovery;
    d->discovered = 1;
    ForgetRuntime();
    d->applicationVersionOption[0] = d->applicationPathOption[0] = d->applicationNameOption[0] = 0;
    d->securityPolicyOption[0] = d->classPathOption[0] = d->extDirsOption[0] = d->libraryPathOption[0] = 0;
    run.serverPreference = serverPreference;
    ReadExecutablePath(run.executablePath, &run.executableKnown);
    if (!run.executableKnown) run.executablePath[0] = 0;
    CopyText(run.executableDirectory, sizeof run.executableDirectory, run.executablePath);
    CutAtLastChar(run.executableDirectory, '\\');
    BuildExecutableOptions();
    // Every list below is built from the folder; java.application.path above keeps its own name.
    d->splitFolder[0] = 0;
    if (run.executableKnown && !ListablePath(run.executableDirectory)) {
        CopyText(d->splitFolder, PATH_CAPACITY, run.executableDirectory);
        return;
    }

    if (!SearchRuntime()) return;

    CopyText(d->classPathOption, LIST_CAPACITY, "-Djava.class.path=");
    CopyText(d->extDirsOption, LIST_CAPACITY, "-Djava.ext.dirs=");
    CopyText(d->libraryPathOption, LIST_CAPACITY, "-Djava.library.path=");
    // The executable's own folder stands first in the library path and after the
    // RELATIVE_CLASSPATH entries in the class path; never the current directory, which is
    // wherever the program was started from (a document's folder, a downloads folder).
    char own[PATH_CAPACITY];
    int haveOwn = OwnFolderEntry(own);
    if (haveOwn) AppendWhole(d->libraryPathOption, LIST_CAPACITY, own, ";");
    run.modularRuntime = !IsDirectory(d->extDirectory);
    AddRelativeClassPath(relativeClassPath);
    if (!haveOwn || !AppendWhole(d->classPathOption, LIST_CAPACITY, own, "")) CutTrailingSeparator(d->classPathOption);
    char lib[PATH_CAPACITY], parent[PATH_CAPACITY];
    if (run.executableKnown) {
        if (JoinPath(lib, sizeof lib, run.executableDirectory, "\\lib")) AddLibraryDirectory(lib);
        if (EndsInBin(run.executableDirectory) && ParentDirectory(parent, run.executableDirectory) &&
            JoinPath(lib, sizeof lib, parent, "\\lib"))
            AddLibraryDirectory(lib);
    }
    if (!run.modularRuntime) AppendWhole(d->extDirsOption, LIST_CAPACITY, d->extDirectory, "");
    char* path = ReadEnvironment("PATH");
    if (path) AppendAbsoluteEntries(d->libraryPathOption, LIST_CAPACITY, path);
    MemFree(path);
    CutTrailingSeparator(d->libraryPathOption);
    PrependToPath(d->binDirectory);
    PrependToPath(d->vmDirectory);
}
