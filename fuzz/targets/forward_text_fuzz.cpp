// The forwarded command line on any bytes: the block's text area as another process may have
// written it (no NUL, anything at all) is copied and cut without reading past the area, and an
// argument vector made from the input comes back from the area as it went in, or is refused
// whole when it does not fit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format.h"
#include "instance/instance.h"

#define CHECK(condition)                                                              \
  do {                                                                                \
    if (!(condition)) {                                                               \
      fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The area exactly as large as it is in the block, so that AddressSanitizer sees a read past it.
  std::vector<char> area(QV_FORWARD_TEXT_CAPACITY);
  for (size_t i = 0; i < area.size(); ++i) area[i] = size ? (char)data[i % size] : 0;
  char* copy = CopyForwardedText(area.data());
  CHECK(copy != nullptr);
  int count = -1;
  char** pieces = SplitForwardedText(copy, &count);
  CHECK(count >= 0 && (count == 0) == (pieces == nullptr));
  MemFree(pieces);
  MemFree(copy);

  // The input as arguments, cut at each 0x00 byte; what a forwarding start sends.
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) arguments.emplace_back();
    else arguments.back().push_back((char)data[i]);
  }
  std::vector<char*> vector;
  for (std::string& a : arguments) vector.push_back(&a[0]);
  char* joined = JoinArguments((int)vector.size(), vector.data());
  CHECK(joined != nullptr);
  std::vector<char> fresh(QV_FORWARD_TEXT_CAPACITY, 'x');
  if (WriteForwardText(fresh.data(), joined)) {
    char* received = CopyForwardedText(fresh.data());
    CHECK(received && strcmp(received, joined) == 0);
    MemFree(received);
  } else {
    CHECK(strlen(joined) + 1 > QV_FORWARD_TEXT_CAPACITY);
    CHECK(fresh[0] == 'x');
  }
  MemFree(joined);
  return 0;
}
