// The preset dictionary of the payload's blocks, made from the constant pools of a sample of the
// application's class files.
#include "formats/class_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

#include "io/thread_pool.h"

namespace quorvel {

namespace {

// Class files read for the dictionary: enough to tell the strings most of them share (more
// changes the result by less than 0.1 % of the payload), few enough to cost milliseconds.
const size_t kSampleFiles = 512;
// A sampled class file larger than this is left out: such files are mostly one class's own data.
const uint64_t kLargestSampled = 256 * 1024;

// The sample's strings are counted in this many parts, each on its own.
const unsigned kPartitionBits = 6;
const size_t kPartitions = size_t(1) << kPartitionBits;

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A string of the sample with its hash, whose lowest bits pick its partition and the rest its
// place in the partition's table.
struct Hashed {
    std::string_view text;
    size_t hash;
};

// An open table of strings and how often each was added, by their hashes: the sample's strings
// are told apart through it instead of by sorting them (a few hundred a file, 80,000 in all).
class StringCounts {
  public:
    // Empties the table for about n strings, whose hashes share their lowest `shared` bits.
    void Reset(size_t n, unsigned shared) {
        size_t slots = 16;
        while (slots < 2 * n) slots <<= 1;
        slots_.assign(slots, Slot{});
        shared_ = shared;
    }
    // Counts one more of the string; true when it is the first.
    bool Add(const Hashed& s) {
        size_t mask = slots_.size() - 1;
        for (size_t at = (s.hash >> shared_) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.count == 0) {
                slot = {s, 1};
                return true;
            }
            if (slot.string.hash == s.hash && slot.string.text == s.text) {
                ++slot.count;
                return false;
            }
        }
    }
    template <typename Each>
    void ForEach(const Each& each) const {
        for (const Slot& slot : slots_)
            if (slot.count) each(slot.string.text, slot.count);
    }

  private:
    struct Slot {
        Hashed string;
        uint64_t count = 0;
    };
    std::vector<Slot> slots_;
    unsigned shared_ = 0;
};

}  // namespace

std::vector<std::string_view> ClassFileStrings(const uint8_t* bytes, size_t size) {
    std::vector<std::string_view> strings;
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
            strings.emplace_back(reinterpret_cast<const char*>(bytes + at), 3 + length);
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
    threads = ThreadsFor(threads, sample.size() / 16);
    // Each thread reads files of the sample and puts each file's strings (once per file) in the
    // partition their hash picks; each partition is then counted on its own, again on every
    // thread. The counts, and so the result, do not depend on how the work was shared. A damaged
    // entry fails as the first damaged one of the sample, in its order, would.
    std::vector<std::vector<Bytes>> contents(threads);  // what the strings of each thread point into
    std::vector<std::vector<std::vector<Hashed>>> seen(threads, std::vector<std::vector<Hashed>>(kPartitions));
    std::vector<std::exception_ptr> failures(threads);
    std::vector<size_t> failedAt(threads, SIZE_MAX);
    // Files are taken in sample order, each by the next thread free (a large one does not hold up
    // a share of them): a thread that meets a damaged one stops, every file before it having been
    // taken, so the first damaged one is the least that any thread met.
    std::atomic<size_t> nextFile{0};
    RunOnThreads(threads, [&](unsigned t) {
        StringCounts inFile;
        for (size_t k; (k = nextFile.fetch_add(1)) < sample.size();) {
            const DictionaryEntry& file = classFiles[sample[k]];
            const ClassPathJar& jar = cp.jars[file.jar];
            const ZipItem& item = jar.entries[file.entry];
            if (item.size > kLargestSampled) continue;
            Bytes& content = contents[t].emplace_back(static_cast<size_t>(item.size));
            try {
                // One more read of the entry than its compression's: counted, so that its pages
                // are let go when the last of the two is done and not before.
                if (jar.file) jar.file->CountUse(item.dataOffset, static_cast<size_t>(item.compressedSize));
                ReadWholeEntry(jar, file.entry, content.data());
            } catch (...) {
                failures[t] = std::current_exception();
                failedAt[t] = k;
                return;
            }
            std::vector<std::string_view> strings = ClassFileStrings(content.data(), content.size());
            inFile.Reset(strings.size(), 0);
            for (std::string_view text : strings) {
                Hashed h{text, std::hash<std::string_view>()(text)};
                if (inFile.Add(h)) seen[t][h.hash & (kPartitions - 1)].push_back(h);
            }
        }
    });
    size_t first = SIZE_MAX;
    for (unsigned t = 0; t < threads; ++t)
        if (failures[t] && failedAt[t] < first) first = failedAt[t];
    for (unsigned t = 0; t < threads; ++t)
        if (failures[t] && failedAt[t] == first) std::rethrow_exception(failures[t]);
    // Worth: the bytes a string saves over the sample. Ties go by the bytes themselves, so that
    // the order is the same on every machine.
    struct Candidate {
        uint64_t worth;
        std::string_view text;
    };
    std::vector<std::vector<Candidate>> found(kPartitions);
    RunOnThreads(threads, [&](unsigned t) {
        StringCounts inSample;
        for (size_t p = t; p < kPartitions; p += threads) {
            size_t n = 0;
            for (unsigned from = 0; from < threads; ++from) n += seen[from][p].size();
            inSample.Reset(n, kPartitionBits);  // a partition's hashes share their lowest bits
            for (unsigned from = 0; from < threads; ++from)
                for (const Hashed& h : seen[from][p]) inSample.Add(h);
            inSample.ForEach([&](std::string_view text, uint64_t files) {  // the files that hold it
                if (files > 1) found[p].push_back({files * text.size(), text});
            });
        }
    });
    std::vector<Candidate> candidates;
    for (const std::vector<Candidate>& part : found) candidates.insert(candidates.end(), part.begin(), part.end());
    // Taken best first from a heap: the dictionary fills long before the candidates run out (a
    // few thousand of tens of thousands), and sorting them all was a tenth of the dictionary's
    // time, which no block can start before.
    auto later = [](const Candidate& a, const Candidate& b) {
        return a.worth != b.worth ? a.worth < b.worth : a.text > b.text;
    };
    std::make_heap(candidates.begin(), candidates.end(), later);
    std::vector<std::string_view> chosen;
    size_t total = 0;
    for (auto end = candidates.end(); end != candidates.begin(); --end) {
        std::pop_heap(candidates.begin(), end, later);
        const Candidate& c = *(end - 1);
        if (total + c.text.size() > limit) continue;
        chosen.push_back(c.text);
        total += c.text.size();
        if (total + 8 >= limit) break;
    }
    Bytes dictionary;
    dictionary.reserve(total);
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        dictionary.insert(dictionary.end(), it->begin(), it->end());
    return dictionary;
}

}  // namespace quorvel
