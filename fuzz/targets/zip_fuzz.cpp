// The builder's ZIP reader on any bytes: every entry it accepts has its announced size, and
// what the builder writes from them it reads back the same.
#include "fuzz_input.h"
#include "zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Tolerating([&] {
    std::vector<quorvel::ZipEntry> entries = quorvel::ReadZip(fuzz::Input(data, size), "input");
    std::vector<const quorvel::ZipEntry*> pointers;
    for (const quorvel::ZipEntry& e : entries) {
      if (e.name.find('\0') != std::string::npos) return;  // the writer takes names as C texts
      pointers.push_back(&e);
    }
    quorvel::Bytes written = quorvel::WriteStoredZip(pointers, true);
    fuzz::MustNotFail([&] {
      std::vector<quorvel::ZipEntry> again = quorvel::ReadZip(written, "rewritten");
      FUZZ_CHECK(again.size() == entries.size());
      for (size_t i = 0; i < entries.size(); ++i) FUZZ_CHECK(again[i].data == entries[i].data);
    });
  });
  return 0;
}
