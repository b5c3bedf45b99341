// The preset dictionary of the payload's blocks, made from the constant pools of a sample of the
// application's class files.
#include "formats/class_dictionary.h"

#include <algorithm>
#include <map>

namespace quorvel {

namespace {

// Class files read for the dictionary: enough to tell the strings most of them share (more
// changes the result by less than 0.1 % of the payload), few enough to cost milliseconds.
const size_t kSampleFiles = 512;
// A sampled class file larger than this is left out: such files are mostly one class's own data.
const uint64_t kLargestSampled = 256 * 1024;

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

std::vector<std::vector<uint8_t>> ClassFileStrings(const uint8_t* bytes, size_t size) {
    std::vector<std::vector<uint8_t>> strings;
    if (size < 10 || Big16(bytes) != 0xCAFE || Big16(bytes + 2) != 0xBABE) return strings;
    size_t count = Big16(bytes + 8), at = 10;
    // The size of each constant pool item after its tag, by tag; 0 for a tag no class file has.
    static const uint8_t kItemSize[21] = {0, 0, 0, 4, 4, 8, 8, 2, 2, 4, 4, 4, 4, 0, 0, 3, 2, 4, 4, 2, 2};
    for (size_t i = 1; i < count; ++i) {
        if (at >= size) break;
        uint8_t tag = bytes[at];
        if (tag == 1) {
            if (at + 3 > size) break;
            size_t length = Big16(bytes + at + 1);
            if (at + 3 + length > size) break;
            strings.emplace_back(bytes + at, bytes + at + 3 + length);
            at += 3 + length;
            continue;
        }
        if (tag >= sizeof kItemSize || kItemSize[tag] == 0) break;
        at += 1 + kItemSize[tag];
        if (tag == 5 || tag == 6) ++i;  // a long or a double takes two slots
    }
    return strings;
}

Bytes MakeClassDictionary(const ClassPath& cp, const std::vector<DictionaryEntry>& classFiles, size_t limit) {
    std::map<std::vector<uint8_t>, uint32_t> files;  // each string: the sampled files that hold it
    size_t step = std::max<size_t>(1, (classFiles.size() + kSampleFiles - 1) / kSampleFiles);
    Bytes content;
    for (size_t i = 0; i < classFiles.size(); i += step) {
        const ClassPathJar& jar = cp.jars[classFiles[i].jar];
        const ZipItem& item = jar.entries[classFiles[i].entry];
        if (item.size > kLargestSampled) continue;
        content.resize(static_cast<size_t>(item.size));
        ReadWholeEntry(jar, classFiles[i].entry, content.data());
        std::vector<std::vector<uint8_t>> strings = ClassFileStrings(content.data(), content.size());
        std::sort(strings.begin(), strings.end());
        strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
        for (std::vector<uint8_t>& s : strings) ++files[std::move(s)];
    }
    // Worth: the bytes a string saves over the sample. Ties go by the bytes themselves, so that
    // the order is the same on every machine.
    struct Candidate {
        uint64_t worth;
        const std::vector<uint8_t>* text;
    };
    std::vector<Candidate> candidates;
    for (const auto& [text, count] : files)
        if (count > 1) candidates.push_back({uint64_t(count) * text.size(), &text});
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.worth != b.worth ? a.worth > b.worth : *a.text < *b.text;
    });
    std::vector<const std::vector<uint8_t>*> chosen;
    size_t total = 0;
    for (const Candidate& c : candidates) {
        if (total + c.text->size() > limit) continue;
        chosen.push_back(c.text);
        total += c.text->size();
        if (total + 8 >= limit) break;
    }
    Bytes dictionary;
    dictionary.reserve(total);
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        dictionary.insert(dictionary.end(), (*it)->begin(), (*it)->end());
    return dictionary;
}

}  // namespace quorvel
