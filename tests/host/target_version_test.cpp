// TARGET_VERSION as the launch reads it: never past the resource, with or without its NUL.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "launch.h"

namespace {

struct TargetCase {
    const char* name;
    std::string bytes;  // the resource's bytes; "absent" is a null pointer
    bool absent;
    int read;
    uint32_t version;
    const char* display;
};

TEST(TargetVersion, ReadsNumberAndTextWithinTheResource) {
    const TargetCase cases[] = {
        {"as carried", std::string("\x00\x00\x05\x01Java 5.0\x00", 13), false, 1, 0x01050000, "Java 5.0"},
        {"text without NUL", std::string("\x00\x00\x08\x01Java 8", 10), false, 1, 0x01080000, "Java 8"},
        {"number alone", std::string("\x00\x02\x04\x01", 4), false, 1, 0x01040200, ""},
        {"high byte set", std::string("\x00\x00\x00\xFF", 4), false, 1, 0xFF000000u, ""},
        {"three bytes", std::string("\x00\x05\x01", 3), false, 0, 0, ""},
        {"empty", std::string(), false, 0, 0, ""},
        {"absent", std::string(), true, 0, 0, ""},
    };
    for (const TargetCase& c : cases) {
        // A copy of exactly the resource's size, so that a read past it is seen by sanitizers.
        unsigned char* data = nullptr;
        if (!c.absent) {
            data = (unsigned char*)malloc(c.bytes.size() ? c.bytes.size() : 1);
            memcpy(data, c.bytes.data(), c.bytes.size());
        }
        uint32_t version = 7;
        char display[MESSAGE_CAPACITY] = "junk";
        EXPECT_EQ(ReadTargetVersion(data, (uint32_t)c.bytes.size(), &version, display, sizeof display), c.read)
            << c.name;
        EXPECT_EQ(version, c.version) << c.name;
        EXPECT_STREQ(display, c.display) << c.name;
        free(data);
    }
}

TEST(TargetVersion, LongDisplayTextIsCutAtTheCapacity) {
    std::string bytes("\x00\x00\x05\x01", 4);
    bytes += std::string(600, 'v');
    char display[16];
    uint32_t version = 0;
    EXPECT_EQ(ReadTargetVersion((const unsigned char*)bytes.data(), (uint32_t)bytes.size(), &version, display,
                                sizeof display),
              1);
    EXPECT_EQ(std::string(display), std::string(15, 'v'));
}

}  // namespace
