// The oldest Java runtime the application accepts, packed as TARGET_VERSION holds it.
#include "application/java_version.h"

#include <cstdlib>

#include "io/byte_order.h"
#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

uint32_t PackJavaVersion(const std::string& version) {
    uint32_t packed = 0;
    int index = 0;
    size_t start = 0;
    auto bad = [&]() {
        FailUsage("--java wants a Java version such as 1.8 or 17.0.1 (up to three parts, each 0 to 255), not \"" +
                  version + "\"");
    };
    for (;;) {
        size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (index >= 3 || part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            bad();
        unsigned long value = std::strtoul(part.c_str(), nullptr, 10);
        if (value > 255) bad();
        packed |=
            uint32_t(value) << (QV_VERSION_MAJOR_SHIFT - (QV_VERSION_MAJOR_SHIFT - QV_VERSION_MINOR_SHIFT) * index++);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return packed;
}

std::string PackedVersionText(uint32_t packed) {
    return std::to_string(packed >> QV_VERSION_MAJOR_SHIFT) + "." +
           std::to_string((packed >> QV_VERSION_MINOR_SHIFT) & 0xff) + "." +
           std::to_string((packed >> QV_VERSION_MICRO_SHIFT) & 0xff);
}

Bytes TargetVersionResource(uint32_t packed, const std::string& displayText) {
    Bytes out;
    Append32(out, packed);
    out.insert(out.end(), displayText.begin(), displayText.end());
    out.push_back(0);
    return out;
}

}  // namespace quorvel
