// The launcher's pure parsers on any bytes, one after the other on pieces of the input: the
// TARGET_VERSION resource, the runtime version texts, the VMARGS splitting (one option, and one
// more at every space a "-" follows; the builder counts --vm-args with the same function), the
// language choice, the message formatting (bounded, the format's words kept whole) and what a box
// shows of a text (within its target, the start of the text, never half a surrogate pair).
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

// The bytes as UTF-16 units (two a unit, little-endian) up to the first U+0000.
std::u16string Units(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = (char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
        if (!unit) break;
        units.push_back(unit);
    }
    return units;
}

// The units of the text but its CRs and LFs.
std::u16string WithoutLineEnds(const std::u16string& text) {
    std::u16string out;
    for (char16_t unit : text)
        if (unit != u'\r' && unit != u'\n') out.push_back(unit);
    return out;
}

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
    std::u16string format = Units(bytes.substr(0, cut));
    std::u16string argument = cut == std::string::npos ? std::u16string() : Units(bytes.substr(cut + 1));
    for (size_t capacity : {size_t(1), size_t(8), size_t(MESSAGE_CAPACITY)}) {
        std::vector<char16_t> target(capacity + 1, u'x');
        int whole = FormatMessageText(target.data(), capacity, format.c_str(), argument.c_str());
        FUZZ_CHECK(std::u16string(target.data()).size() < capacity);
        FUZZ_CHECK(target[capacity] == u'x');
        if (whole && format.find(u"%s") == std::u16string::npos) FUZZ_CHECK(format == target.data());
    }
    for (size_t capacity : {size_t(8), size_t(BOX_TEXT_CAPACITY)}) {
        std::vector<char16_t> shown(capacity + 1, u'x');
        int cut = BoundBoxText(shown.data(), capacity, format.c_str());
        FUZZ_CHECK(shown[capacity] == u'x');
        std::u16string kept(shown.data());
        FUZZ_CHECK(kept.size() < capacity);
        if (cut) {
            FUZZ_CHECK(!kept.empty() && kept.back() == ELLIPSIS);
            kept.pop_back();
            FUZZ_CHECK(kept.empty() || !(kept.back() >= 0xD800 && kept.back() <= 0xDBFF));
        }
        // Apart from the line ends it adds, what is shown is the start of the text (all of it
        // when nothing was cut).
        std::u16string whole = WithoutLineEnds(format), start = WithoutLineEnds(kept);
        FUZZ_CHECK(cut ? whole.compare(0, start.size(), start) == 0 : whole == start);
        if (capacity == BOX_TEXT_CAPACITY && !cut) FUZZ_CHECK(format.size() <= kept.size());
    }
    std::string localeName = cut == std::string::npos ? std::string() : std::string(bytes.substr(cut + 1).c_str());
    std::vector<char> locale(localeName.begin(), localeName.end());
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
