// The class-path reader on any manifest: the Class-Path value split into URLs, each one kept as
// written, and a path handed on only where it can name a local file.
#include "formats/manifest.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string manifest(reinterpret_cast<const char*>(data), size);
    std::string value = quorvel::ManifestAttribute(manifest, "Class-Path");
    size_t written = 0;
    for (const quorvel::ClassPathReference& ref : quorvel::ClassPathReferences(value)) {
        FUZZ_CHECK(!ref.url.empty() && ref.url.find_first_of(" \t\r\n\f") == std::string::npos);
        FUZZ_CHECK(value.find(ref.url) != std::string::npos);
        FUZZ_CHECK(ref.path.find('\0') == std::string::npos);
        FUZZ_CHECK(ref.path.size() <= ref.url.size());
        FUZZ_CHECK(ref.kind != quorvel::ClassPathReference::kNotLocal || ref.path.empty());
        written += ref.url.size();
    }
    FUZZ_CHECK(written <= value.size());
    return 0;
}
