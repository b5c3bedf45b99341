// The builder's gzip reader on any bytes, and the writer's output read back.
#include "fuzz_input.h"
#include "zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorvel::Bytes input = fuzz::Input(data, size);
  fuzz::Tolerating([&] { (void)quorvel::Gunzip(input, "input"); });
  FUZZ_CHECK(quorvel::Gunzip(quorvel::Gzip(input), "written") == input);
  return 0;
}
