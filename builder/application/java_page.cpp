// The page where Java can be got: the same rule as the launcher's, so that what the builder
// accepts the launcher opens.
#include "application/java_page.h"

#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

namespace {

// The schemes the launcher opens: a web page, never a program or a file.
const char* const kSchemes[] = {"https://", "http://"};

// The length of the scheme the address starts with (letters compared without case), 0 for none.
size_t SchemeLength(const std::string& url) {
    for (const char* scheme : kSchemes) {
        std::string prefix(scheme);
        if (url.size() < prefix.size()) continue;
        bool same = true;
        for (size_t i = 0; i < prefix.size() && same; ++i) {
            char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
            same = c == prefix[i];
        }
        if (same) return prefix.size();
    }
    return 0;
}

}  // namespace

void CheckJavaUrl(const std::string& url) {
    if (url.empty()) return;
    const std::string what = "--java-url \"" + url + "\"";
    size_t scheme = SchemeLength(url);
    if (!scheme) FailUsage(what + ": give an http:// or https:// address of the page where Java can be got");
    if (url.size() == scheme || url[scheme] == '/') FailUsage(what + ": the address names no host");
    if (url.size() > QV_JAVA_URL_MAX_LENGTH)
        FailUsage(what.substr(0, 40) + "...: the address is longer than " + std::to_string(QV_JAVA_URL_MAX_LENGTH) +
                  " characters");
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F)
            FailUsage(what +
                      ": the address holds a blank, a control character or a character outside ASCII; "
                      "write such characters percent-encoded (%20 for a blank)");
}

}  // namespace quorvel
