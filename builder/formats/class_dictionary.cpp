// The preset dictionary of the payload's blocks, made from the constant pools of a sample of the
// application's class files.
#include "formats/class_dictionary.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <thread>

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

Bytes MakeClassDictionary(const ClassPath& cp, const std::vector<DictionaryEntry>& classFiles, size_t limit,
                          unsigned threads) {
    size_t step = std::max<size_t>(1, (classFiles.size() + kSampleFiles - 1) / kSampleFiles);
    std::vector<size_t> sample;
    for (size_t i = 0; i < classFiles.size(); i += step) sample.push_back(i);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, sample.size() / 16)));
    // Each thread counts the strings of its share of the sample; the counts are added up after, so
    // that the result does not depend on how the sample was shared. A damaged entry fails as the
    // first damaged one of the sample, in its order, would.
    std::vector<std::map<std::vector<uint8_t>, uint32_t>> counts(threads);
    std::vector<std::exception_ptr> failures(threads);
    std::vector<size_t> failedAt(threads, SIZE_MAX);
    auto count = [&](unsigned t) {
        Bytes content;
        for (size_t k = sample.size() * t / threads; k < sample.size() * (t + 1) / threads; ++k) {
            const DictionaryEntry& file = classFiles[sample[k]];
            const ClassPathJar& jar = cp.jars[file.jar];
            const ZipItem& item = jar.entries[file.entry];
            if (item.size > kLargestSampled) continue;
            try {
                content.resize(static_cast<size_t>(item.size));
                // One more read of the entry than its compression's: counted, so that its pages
                // are let go when the last of the two is done and not before.
                if (jar.file) jar.file->CountUse(item.dataOffset, static_cast<size_t>(item.compressedSize));
                ReadWholeEntry(jar, file.entry, content.data());
            } catch (...) {
                failures[t] = std::current_exception();
                failedAt[t] = k;
                return;
            }
            std::vector<std::vector<uint8_t>> strings = ClassFileStrings(content.data(), content.size());
            std::sort(strings.begin(), strings.end());
            strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
            for (std::vector<uint8_t>& s : strings) ++counts[t][std::move(s)];
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(count, t);
    count(0);
    for (std::thread& w : workers) w.join();
    size_t first = SIZE_MAX;
    for (unsigned t = 0; t < threads; ++t)
        if (failures[t] && failedAt[t] < first) first = failedAt[t];
    for (unsigned t = 0; t < threads; ++t)
        if (failures[t] && failedAt[t] == first) std::rethrow_exception(failures[t]);
    std::map<std::vector<uint8_t>, uint32_t> files = std::move(counts[0]);  // each string: the files that hold it
    for (unsigned t = 1; t < threads; ++t)
        for (auto& [text, n] : counts[t]) files[text] += n;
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
