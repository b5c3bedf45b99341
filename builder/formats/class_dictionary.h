// The payload's preset dictionary: the text that the application's class files share, so that
// small blocks, each deflated on its own, keep the ratio of large ones.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/jar_entries.h"
#include "io/byte_order.h"

namespace quorvel {

struct DictionaryEntry {  // one class file of the class path: its jar and its entry there
    uint32_t jar, entry;
};

// Makes a dictionary of at most `limit` bytes from the class files given (in stream order): the
// constant pool strings (CONSTANT_Utf8, with their tag and length bytes, as they stand in a class
// file) of an evenly spread sample of them, those found in most files last, where deflate
// reaches them at the least cost. Strings found in one sampled file only are left out. The same
// class path gives the same bytes. Empty when there are no class files. A class file it cannot
// parse adds what it read before the fault; a damaged entry fails, naming the JAR and entry.
// The sample is read on `threads` threads (0: one per core); the bytes do not depend on them.
Bytes MakeClassDictionary(const ClassPath& classPath, const std::vector<DictionaryEntry>& classFiles, size_t limit,
                          unsigned threads);

// The CONSTANT_Utf8 items of a class file, each with its tag and two length bytes, in constant
// pool order; the items before the first fault of a damaged or truncated file. They point into
// the bytes given.
std::vector<std::string_view> ClassFileStrings(const uint8_t* bytes, size_t size);

}  // namespace quorvel
