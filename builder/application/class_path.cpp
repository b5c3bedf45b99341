// Class path resolution: the command line, then each JAR's Class-Path, depth first.
#include "application/class_path.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string_view>

#include "formats/manifest.h"
#include "io/failure.h"
#include "io/files.h"
#include "io/thread_pool.h"
#include "launcher/format.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

const char* const kVersionsFolder = "META-INF/versions/";
// Multi-release versions the payload's jar record can carry (bits K of two words; Java 9 first).
const unsigned kFirstVersion = 9, kLastVersion = 63;
// A manifest is a few kilobytes; one larger than this is not a manifest the JVM would read.
const uint64_t kMaxManifestSize = 16u << 20;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Resolver {
  public:
    Resolver(const std::vector<std::string>& elements, unsigned threads) : elements_(elements), threads_(threads) {}

    ClassPath Run() {
        std::error_code ec;
        fs::path main = fs::u8path(elements_[0]);
        mainFolder_ = fs::weakly_canonical(main, ec).parent_path();
        std::map<fs::path, std::string> named;  // command-line elements by identity
        for (const std::string& given : elements_) {
            fs::path path = fs::u8path(given);
            if (!fs::exists(path, ec)) Fail("cannot read " + given + ": no such file or folder");
            fs::path identity = fs::canonical(path, ec);
            if (ec) Fail("cannot read " + given + ": " + ec.message());
            auto earlier = named.find(identity);
            if (earlier != named.end())
                Fail(given + " is named twice on the command line" +
                     (earlier->second == given ? std::string() : " (first as " + earlier->second + ")") +
                     "; name each JAR or folder once, in class-path order");
            named[identity] = given;
            // Already reached through an earlier JAR's Class-Path: java takes it once, where it came first.
            if (taken_.count(identity)) continue;
            Take(identity, NameFor(identity, given), given, false);
        }
        return std::move(result_);
    }

  private:
    std::string NameFor(const fs::path& identity, const std::string& fallback) const {
        fs::path relative = identity.lexically_relative(mainFolder_);
        std::string text = relative.generic_u8string();
        if (!relative.empty() && text != "." && text.compare(0, 2, "..") != 0) return text;
        return fallback;
    }

    void Take(const fs::path& identity, const std::string& name, const std::string& what, bool byManifest) {
        taken_[identity] = result_.jars.size();
        chain_.push_back(identity);
        ClassPathJar jar;
        jar.name = name;
        jar.what = what;
        jar.byManifest = byManifest;
        jar.path = identity;
        std::error_code ec;
        jar.folder = fs::is_directory(identity, ec);
        if (jar.folder) {
            ListFolder(jar);
        } else {
            ListJar(jar);
        }
        ReadManifest(jar);
        CheckVersions(jar);
        for (const ZipItem& e : jar.entries) total_ += e.directory ? 0 : e.size;
        if (total_ > QV_PAYLOAD_MAX_DATA_SIZE)
            Fail("the application's files come to more than " + std::to_string(QV_PAYLOAD_MAX_DATA_SIZE) +
                 " bytes uncompressed (with " + jar.what + "), more than one executable can carry");
        // As with java, only a JAR's manifest extends the class path, not a class folder's.
        std::string classPath =
            jar.folder || jar.manifestText.empty() ? std::string() : ManifestAttribute(jar.manifestText, "Class-Path");
        fs::path base = identity.parent_path();
        std::string owner = jar.name;
        result_.jars.push_back(std::move(jar));
        Follow(classPath, base, owner);
        chain_.pop_back();
    }

    void Follow(const std::string& classPath, const fs::path& base, const std::string& owner) {
        for (const ClassPathReference& ref : ClassPathReferences(classPath)) {
            const std::string& url = ref.url;
            if (ref.kind == ClassPathReference::kNotLocal) {
                Warn("the Class-Path of " + owner + " names " + url + ", which is not a local file; it is left out");
                continue;
            }
            fs::path target =
                ref.kind == ClassPathReference::kFile ? fs::u8path(ref.path) : base / fs::u8path(ref.path);
            std::error_code ec;
            if (!fs::exists(target, ec)) {
                Warn("the Class-Path of " + owner + " names " + url + ", but there is no " +
                     PathText(target.lexically_normal()) + "; it is left out");
                continue;
            }
            fs::path identity = fs::canonical(target, ec);
            if (ec) {
                Warn("the Class-Path of " + owner + " names " + url + ", which cannot be read (" + ec.message() +
                     "); it is left out");
                continue;
            }
            auto found = taken_.find(identity);
            if (found != taken_.end()) {
                if (std::find(chain_.begin(), chain_.end(), identity) != chain_.end())
                    Warn("the Class-Path of " + owner + " leads back to " + result_.jars[found->second].name +
                         " (a cycle); as with java, it is taken once");
                continue;
            }
            Take(identity, NameFor(identity, PathText(identity)), url + " (in the Class-Path of " + owner + ")", true);
        }
    }

    void ListJar(ClassPathJar& jar) {
        jar.file = std::make_unique<MappedFile>(jar.path);
        std::vector<ZipItem> items = ReadZipDirectory(jar.file->data(), jar.file->size(), jar.what, threads_);
        // Each entry's bytes are read once more (its manifest twice). The pages read so far stay
        // for the dictionary's sample, which reads some of them again; the payload's writer lets
        // them go after it (an archives build as it reads each entry).
        for (const ZipItem& item : items) jar.file->CountUse(item.dataOffset, static_cast<size_t>(item.compressedSize));
        // A name twice in one JAR: java's JarFile finds the later one, in the place of the first.
        // The names are looked up in an open table of the items' numbers (a node-based map of
        // 28,000 names took 5 ms, the longest step before the payload's compression can start).
        // Each slot keeps the upper half of its name's hash beside the item's number, so that a
        // name is compared only with those of the same hash (a probe that read the other item's
        // name took a cache miss each time: 2 ms for 28,000 names).
        if (items.size() >= UINT32_MAX)
            Fail(jar.what + " has more entries than one payload can carry (" + std::to_string(items.size()) + ")");
        struct Slot {
            uint32_t tag = 0, item = 0;  // item: the first item of the name + 1; 0 for an empty slot
        };
        size_t slots = 2;
        while (slots < 2 * items.size()) slots <<= 1;
        std::vector<Slot> first(slots);
        // The names are hashed on several threads (reading them, strewn over the heaps of the
        // threads that read the directory, was most of the work), then put in the table in order.
        std::vector<uint64_t> hashes(items.size());
        unsigned threads = ThreadsFor(threads_, items.size() / 4096);
        RunOnThreads(threads, [&](unsigned t) {
            size_t share = (items.size() + threads - 1) / threads;
            for (size_t i = t * share; i < std::min(items.size(), (t + 1) * share); ++i)
                hashes[i] = std::hash<std::string_view>()(items[i].name);
        });
        // Where each item goes: made at the first name found twice, each item before it keeping its place.
        std::vector<size_t> place;
        size_t kept = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string& name = items[i].name;
            uint64_t hash = hashes[i];
            uint32_t tag = static_cast<uint32_t>(hash >> 32);
            size_t slot = static_cast<size_t>(hash) & (slots - 1);
            while (first[slot].item != 0 && (first[slot].tag != tag || items[first[slot].item - 1].name != name))
                slot = (slot + 1) & (slots - 1);
            if (first[slot].item == 0) {
                first[slot] = {tag, static_cast<uint32_t>(i + 1)};
                if (!place.empty()) place[i] = kept;
                ++kept;
                continue;
            }
            if (place.empty()) {
                place.resize(items.size());
                for (size_t k = 0; k < i; ++k) place[k] = k;
            }
            place[i] = place[first[slot].item - 1];
            Warn(jar.what + " holds " + name + " twice; the later one is taken, as java does");
        }
        if (place.empty()) {
            jar.entries = std::move(items);
        } else {
            jar.entries.resize(kept);
            for (size_t i = 0; i < items.size(); ++i) jar.entries[place[i]] = std::move(items[i]);
        }
    }

    void ListFolder(ClassPathJar& jar) {
        std::error_code ec;
        std::vector<std::pair<std::string, fs::path>> found;
        for (fs::recursive_directory_iterator it(jar.path, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            std::string name = p.lexically_relative(jar.path).generic_u8string();
            if (!IsUtf8(name))
                Fail(jar.what + " holds a file whose name is not UTF-8 text (" + ShownName(name) +
                     "): Java could not name it as a resource; rename it");
            if (it->is_directory(ec)) {
                found.emplace_back(name + "/", p);
            } else if (it->is_regular_file(ec)) {
                found.emplace_back(name, p);
            }
        }
        if (ec) Fail("cannot list the folder " + jar.what + ": " + ec.message());
        std::sort(found.begin(), found.end());
        for (auto& [name, p] : found) {
            ZipItem item;
            item.name = name;
            item.directory = name.back() == '/';
            if (!item.directory) {
                item.size = fs::file_size(p, ec);
                if (ec) Fail("cannot read " + PathText(p) + ": " + ec.message());
                item.compressedSize = item.size;
            }
            jar.entries.push_back(std::move(item));
            jar.files.push_back(p);
        }
    }

    void ReadManifest(ClassPathJar& jar) {
        for (size_t i = 0; i < jar.entries.size(); ++i) {
            const ZipItem& e = jar.entries[i];
            if (e.directory || !IsManifestName(e.name)) continue;
            if (e.size > kMaxManifestSize)
                Fail(jar.what + ": its manifest claims " + std::to_string(e.size) + " bytes, more than the " +
                     std::to_string(kMaxManifestSize) + " a manifest may have");
            std::string text(static_cast<size_t>(e.size), '\0');
            if (jar.file) jar.file->CountUse(e.dataOffset, static_cast<size_t>(e.compressedSize));
            ReadWholeEntry(jar, i, reinterpret_cast<uint8_t*>(&text[0]));
            jar.manifest = static_cast<int>(i);
            jar.manifestText = std::move(text);
            break;
        }
        jar.multiRelease = !jar.folder && Lower(ManifestAttribute(jar.manifestText, "Multi-Release")) == "true";
    }

    void CheckVersions(ClassPathJar& jar) {
        if (!jar.multiRelease) return;
        const std::string prefix = kVersionsFolder;
        for (const ZipItem& e : jar.entries) {
            if (e.name.compare(0, prefix.size(), prefix) != 0 || e.name.size() == prefix.size()) continue;
            size_t slash = e.name.find('/', prefix.size());
            std::string folder =
                e.name.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
            bool digits = !folder.empty() && folder.size() <= 3 && folder[0] != '0' &&
                          folder.find_first_not_of("0123456789") == std::string::npos;
            unsigned version = digits ? static_cast<unsigned>(std::stoul(folder)) : 0;
            if (slash == std::string::npos || !digits || version < kFirstVersion || version > kLastVersion)
                Fail(jar.what + " is a multi-release JAR with a malformed entry " + e.name + ": under " + prefix +
                     " there must be only folders named by a Java version from " + std::to_string(kFirstVersion) +
                     " to " + std::to_string(kLastVersion));
            jar.versions |= uint64_t(1) << version;
        }
    }

    static void Warn(const std::string& text) { std::cerr << "quorvel: warning: " << text << "\n"; }

    const std::vector<std::string>& elements_;
    unsigned threads_;
    fs::path mainFolder_;
    std::map<fs::path, size_t> taken_;
    std::vector<fs::path> chain_;
    uint64_t total_ = 0;
    ClassPath result_;
};

}  // namespace

ClassPath ReadClassPath(const std::vector<std::string>& elements, unsigned threads) {
    if (elements.empty()) FailUsage("build needs the application's JAR");
    return Resolver(elements, threads).Run();
}

}  // namespace quorvel
