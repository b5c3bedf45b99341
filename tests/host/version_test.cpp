#include <gtest/gtest.h>
#include <string.h>
#include "runtime/runtime.h"

TEST(RuntimeVersion, PacksTheVersionTexts) {
    static const struct {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"1.8.0_45-b15", 0x01080000},
        {"1.6.0_45-b06", 0x01060000},
        {"1.5.0_22-b03", 0x01050000},
        {"1.4.2_19-b04", 0x01040200},
        {"11.0.2+9", 0x0B000200},
        {"17.0.1+12-LTS", 0x11000100},
        {"9+181", 0x09000000},
        {"1.10.300", 0x010A2C00},
        {"b-1.7.0", 0x01070000},
        {"abc", 0},
        {"", 0},
        {"17.0.21.1+2-1-deb12u1-Debian", 0x11001500},
        {"21+35", 0x15000000},
        {"25.0.3+9-LTS", 0x19000300},
        {"x86 1.2", 0x01020000},
        {"x1.2", 0},
        {"-3", 0x03000000},
        {"99999999999", (uint32_t)(99999999999ull << 24)},
        {"1..5", 0x01000500},
        {"256.1", 0x00010000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.packed, ParseRuntimeVersion(c.text)) << c.text;
    EXPECT_EQ(0u, ParseRuntimeVersion(nullptr));
}

TEST(RuntimeVersion, OlderRuntimeIsBelowTheRequiredOne) {
    EXPECT_LT(ParseRuntimeVersion("1.4.2_19-b04"), 0x01050000u);
    EXPECT_GE(ParseRuntimeVersion("1.5.0_22-b03"), 0x01050000u);
}

// The key must stand at the start of a line, on whichever line that is; MY_JAVA_VERSION does not
// count.
TEST(ReleaseFile, NamesTheFeatureVersion) {
    static const struct {
        const char* text;
        uint32_t version;
    } cases[] = {
        {"JAVA_VERSION=\"1.8.0_392\"\nOS_NAME=\"Windows\"\n", 8},
        {"IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_RUNTIME_VERSION=\"24.0.1+9\"\nJAVA_VERSION=\"24.0.1\"\n", 24},
        {"IMPLEMENTOR=\"x\"\r\nJAVA_VERSION=\"25\"\r\n", 25},
        {"JAVA_VERSION=\"17.0.9\"", 17},
        {"JAVA_VERSION=21", 21},
        {"JAVA_VERSION=\"24-ea\"", 24},
        {"MY_JAVA_VERSION=\"24\"\n", 0},
        {"JAVA_VERSION=\"\"\n", 0},
        {"", 0},
        {"JAVA_RUNTIME_VERSION=\"24\"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.version, ReleaseFileJavaVersion(c.text, strlen(c.text))) << c.text;
}

TEST(ReleaseFile, NeverReadsPastTheGivenLength) {
    const char text[] = "JAVA_VERSION=\"24\"";
    EXPECT_EQ(0u, ReleaseFileJavaVersion(text, 10));  // the key itself is cut
    // The key with its equals sign is 13 characters and the quote the 14th, so 15 ends after the
    // "2".
    EXPECT_EQ(2u, ReleaseFileJavaVersion(text, 15));  // "2" only
    char unterminated[13];
    memcpy(unterminated, "JAVA_VERSION=", 13);
    EXPECT_EQ(0u, ReleaseFileJavaVersion(unterminated, sizeof unterminated));
    EXPECT_EQ(0u, ReleaseFileJavaVersion(nullptr, 5));
}
