// The builder's in-place ZIP reader on any bytes: the directory and every entry it accepts are
// read whole and piece by piece alike, and what the builder writes from them (a stored ZIP, as
// the archives payload holds) reads back the same.
#include <algorithm>

#include "archives/archive_files.h"
#include "formats/zip_reader.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Tolerating([&] {
        std::vector<quorvel::ZipItem> items = quorvel::ReadZipDirectory(data, size, "input");
        std::vector<quorvel::ZipEntry> entries;
        for (const quorvel::ZipItem& item : items) {
            if (item.directory) continue;
            // The reader bounds a claimed size by what deflate can reach from the bytes that are there.
            FUZZ_CHECK(item.size <= (item.compressedSize + 1) * quorvel::kDeflateMaxRatio);
            quorvel::ZipEntry entry{item.name, quorvel::Bytes(static_cast<size_t>(item.size))};
            quorvel::ExtractEntry(data, item, entry.data.data(), "input");
            quorvel::Bytes pieces(entry.data.size());
            quorvel::EntryReader reader(data, item, "input");
            for (size_t at = 0; at < pieces.size();) {
                size_t n = std::min<size_t>(pieces.size() - at, 1 + at % 7);
                reader.Read(pieces.data() + at, n);
                at += n;
            }
            reader.Finish();
            FUZZ_CHECK(pieces == entry.data);
            entries.push_back(std::move(entry));
        }
        std::vector<const quorvel::ZipEntry*> pointers;
        for (const quorvel::ZipEntry& e : entries) pointers.push_back(&e);
        quorvel::Bytes written = quorvel::WriteStoredZip(pointers, true);
        fuzz::MustNotFail([&] {
            std::vector<quorvel::ZipItem> again = quorvel::ReadZipDirectory(written.data(), written.size(), "written");
            FUZZ_CHECK(again.size() == entries.size());
            for (size_t i = 0; i < again.size(); ++i) {
                quorvel::Bytes bytes(static_cast<size_t>(again[i].size));
                quorvel::ExtractEntry(written.data(), again[i], bytes.data(), "written");
                FUZZ_CHECK(again[i].name == entries[i].name && bytes == entries[i].data);
            }
        });
    });
    return 0;
}
