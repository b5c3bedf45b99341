// The launcher's pure parsers on any bytes, one after the other on pieces of the input: the
// TARGET_VERSION resource, the runtime version texts, the VMARGS splitting (one option, and one
// more at every space a "-" follows; the builder counts --vm-args with the same function), the
// language choice and the message formatting (bounded, the format's words kept whole).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "launch.h"
#include "messages.h"
#include "runtime/runtime.h"

namespace {

// A lead byte of code page 932, as the launcher's Japanese boxes see it.
int IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void TargetVersion(const std::string& bytes) {
    for (size_t capacity : {size_t(0), size_t(1), size_t(5), size_t(64)}) {
        std::vector<char> text(capacity + 1, 'x');
        uint32_t version = 1;
        int read = ReadTargetVersion((const unsigned char*)bytes.data(), (uint32_t)bytes.size(), &version,
                                     capacity ? text.data() : nullptr, capacity);
        FUZZ_CHECK(read == (bytes.size() >= 4));
        if (capacity) FUZZ_CHECK(strlen(text.data()) < capacity);
        FUZZ_CHECK(text[capacity] == 'x');
    }
}

void RuntimeVersions(const std::string& bytes) {
    std::string text(bytes.c_str());  // up to the first NUL, as the VM's property arrives
    (void)ParseRuntimeVersion(text.c_str());
    std::vector<char> unterminated(bytes.begin(), bytes.end());  // a release file need not end in NUL
    (void)ReleaseFileJavaVersion(unterminated.data(), unterminated.size());
}

void VmArgs(const std::string& bytes) {
    std::string text(bytes.c_str());
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    size_t count = 0;
    char* cursor = buffer.data();
    for (char* option = NextVmArg(&cursor); option; option = NextVmArg(&cursor)) {
        FUZZ_CHECK(option >= buffer.data() && option < buffer.data() + buffer.size());
        ++count;
    }
    // One option, and one more at every space that a "-" follows.
    size_t expected = text.empty() ? 0 : 1;
    for (size_t i = 0; i + 1 < text.size(); ++i) expected += text[i] == ' ' && text[i + 1] == '-';
    FUZZ_CHECK(count == expected);
}

void Messages(const std::string& bytes) {
    size_t cut = bytes.find('\x01');
    std::string format(bytes.substr(0, cut).c_str());
    std::string argument(cut == std::string::npos ? std::string() : std::string(bytes.substr(cut + 1).c_str()));
    for (size_t capacity : {size_t(1), size_t(8), size_t(MESSAGE_CAPACITY)}) {
        for (auto lead : {(int (*)(unsigned char)) nullptr, IsShiftJisLead}) {
            std::vector<char> target(capacity + 1, 'x');
            int whole = FormatMessageText(target.data(), capacity, format.c_str(), argument.c_str(), lead);
            FUZZ_CHECK(strlen(target.data()) < capacity);
            FUZZ_CHECK(target[capacity] == 'x');
            if (whole && format.find("%s") == std::string::npos) FUZZ_CHECK(format == target.data());
        }
    }
    std::vector<char> locale(argument.begin(), argument.end());
    locale.push_back(0);
    unsigned codePage = bytes.size() >= 2 ? (unsigned char)bytes[0] | ((unsigned char)bytes[1] << 8) : 0;
    int language = ChooseLanguageFrom(codePage, locale.data());
    FUZZ_CHECK(language == 0 || language == 1);
    for (int code = -1; code <= MESSAGE_COUNT + 1; ++code)
        FUZZ_CHECK((MessageTextIn(language, code) != nullptr) == (code >= 1 && code <= MESSAGE_COUNT));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes((const char*)data, size);
    TargetVersion(bytes);
    RuntimeVersions(bytes);
    VmArgs(bytes);
    Messages(bytes);
    return 0;
}
