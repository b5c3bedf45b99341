// The table of libraries known to list the class path, each told by one class it always holds.
#include "application/scanning_libraries.h"

#include <set>
#include <string_view>
#include <vector>

namespace quorvel {

namespace {

struct KnownLibrary {
    const char* marker;  // an entry that only this library has
    const char* library;
    const char* how;
};

const KnownLibrary kKnownLibraries[] = {
    {"org/springframework/core/io/support/PathMatchingResourcePatternResolver.class",
     "Spring's classpath*: patterns and component scanning",
     "it searches only jar: and file: roots, and finds nothing in the executable"},
    {"org/reflections/Reflections.class", "Reflections",
     "from the executable it finds a package's classes by its name, but none through a loader's URLs "
     "or java.class.path"},
    {"com/google/common/reflect/ClassPath.class", "Guava's ClassPath",
     "it reads URLClassLoader URLs and java.class.path, keeping file: entries, and finds nothing in the executable"},
    {"org/python/core/PySystemState.class", "Jython",
     "it finds its own JAR through a jar: or file: URL, and cannot import site from the executable"},
    {"com/puppycrawl/tools/checkstyle/PackageObjectFactory.class", "Checkstyle",
     "it finds checks by their short names through Guava's ClassPath, which finds nothing in the executable"},
    {"io/github/classgraph/ClassGraph.class", "ClassGraph",
     "it reads the JAR files and folders of each loader, and finds nothing in the executable"},
    {"org/glassfish/jersey/server/internal/scanning/PackageNamesScanner.class", "Jersey's package scanning",
     "it opens only jar:, file: and vfs: roots, and finds nothing in the executable"},
    {"org/hibernate/boot/archive/scan/spi/AbstractScannerImpl.class", "Hibernate's entity scanning",
     "it opens the JAR files and folders of persistence units, and finds nothing in the executable"},
    {"org/eclipse/jetty/annotations/AnnotationParser.class", "Jetty's annotation scanning",
     "it parses JAR files and folders, and finds nothing in the executable"},
    {"org/apache/xbean/finder/ClassFinder.class", "XBean's class finder",
     "it reads jar: and file: URLs, and finds nothing in the executable"},
};

}  // namespace

std::vector<ScanningLibrary> FindScanningLibraries(const ClassPath& classPath) {
    // Each name is held against every marker, its length first: a name's bytes are read only for
    // a marker of its length (a search of a set of the markers compared each of 28,000 names with
    // several of them, 0.7 ms before the payload's compression could start).
    std::vector<std::string_view> markers;
    for (const KnownLibrary& known : kKnownLibraries) markers.emplace_back(known.marker);
    std::vector<ScanningLibrary> found;
    std::set<std::string_view> seen;
    for (const ClassPathJar& jar : classPath.jars)
        for (const ZipItem& item : jar.entries)
            for (size_t k = 0; k < markers.size(); ++k)
                if (item.name.size() == markers[k].size() && item.name == markers[k] && seen.insert(markers[k]).second)
                    found.push_back({jar.what, kKnownLibraries[k].library, kKnownLibraries[k].how});
    return found;
}

}  // namespace quorvel
