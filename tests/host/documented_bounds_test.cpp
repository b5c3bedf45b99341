// The bounds the README promises a start under SHARE are the ones the format contract makes it
// wait: a change to either shows here instead of leaving users with a wrong promise.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "format.h"

namespace {

std::string ReadmeText() {
    std::ifstream in(QUORVEL_README);
    std::stringstream text;
    text << in.rdbuf();
    std::string flat = text.str();
    for (char& c : flat)
        if (c == '\n') c = ' ';
    return flat;
}

TEST(DocumentedBounds, ReadmeNamesTheForwardingWaits) {
    std::string readme = ReadmeText();
    ASSERT_FALSE(readme.empty()) << QUORVEL_README;
    const struct {
        const char* what;
        int milliseconds;
    } waits[] = {{"the SYNCHRONIZE mutex", QV_FORWARD_MUTEX_WAIT_MS}, {"the take", QV_FORWARD_ACK_TIMEOUT_MS}};
    for (const auto& wait : waits) {
        std::string promise = "at most " + std::to_string(wait.milliseconds / 1000) + " seconds";
        EXPECT_NE(readme.find(promise), std::string::npos) << wait.what << ": README lacks \"" << promise << "\"";
    }
    EXPECT_EQ(readme.find("within a few seconds"), std::string::npos);
}

}  // namespace
