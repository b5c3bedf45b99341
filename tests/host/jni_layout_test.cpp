// Our JNI declarations (launcher/runtime/jni_interface.h) against the installed JDK's jni.h:
// the offset and shape of every function slot of both tables, the records' sizes and field
// offsets, the primitive types and the constants. A slot in the wrong place passes every test
// against our own doubles and crashes against a real VM.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "jni_layout_shape.h"
#include "runtime/jni_interface.h"
#include "../shared/jni_slots.h"

std::vector<LayoutEntry> OurJniLayout() {
#define OUR_ENV_SLOT(name) LAYOUT_SLOT(JNINativeInterface_, "env.", name)
#define OUR_INVOKE_SLOT(name) LAYOUT_SLOT(JNIInvokeInterface_, "invoke.", name)
    return {JNI_ENV_SLOTS(OUR_ENV_SLOT)
                JNI_INVOKE_SLOTS(OUR_INVOKE_SLOT){"env", "size", (long long)sizeof(JNINativeInterface_)},
            {"invoke", "size", (long long)sizeof(JNIInvokeInterface_)},
            LAYOUT_RECORDS()};
}

namespace {

typedef std::map<std::string, long long> Table;

Table ByName(const std::vector<LayoutEntry>& entries) {
    Table t;
    for (const LayoutEntry& e : entries) t[std::string(e.name) + " " + e.what] = e.value;
    return t;
}

// The slot list names every function slot of our tables, in order, with nothing left over:
// so comparing by name below covers every slot.
TEST(JniLayout, SlotListCoversEveryFunctionOfOurTables) {
    std::vector<long long> env, invoke;
    for (const LayoutEntry& e : OurJniLayout()) {
        std::string name = e.name, what = e.what;
        if (what != "offset") continue;
        if (name.rfind("env.", 0) == 0) env.push_back(e.value);
        if (name.rfind("invoke.", 0) == 0) invoke.push_back(e.value);
    }
    ASSERT_EQ(sizeof(JNINativeInterface_), (env.size() + JNI_ENV_RESERVED_SLOTS) * sizeof(void*));
    ASSERT_EQ(sizeof(JNIInvokeInterface_), (invoke.size() + JNI_INVOKE_RESERVED_SLOTS) * sizeof(void*));
    for (size_t i = 0; i < env.size(); ++i)
        EXPECT_EQ(env[i], (long long)((i + JNI_ENV_RESERVED_SLOTS) * sizeof(void*)));
    for (size_t i = 0; i < invoke.size(); ++i)
        EXPECT_EQ(invoke[i], (long long)((i + JNI_INVOKE_RESERVED_SLOTS) * sizeof(void*)));
}

TEST(JniLayout, MatchesTheInstalledJdkHeader) {
    Table jdk = ByName(JdkJniLayout());
    if (jdk.empty()) GTEST_SKIP() << "no JDK include/jni.h found at configure time";
    Table ours = ByName(OurJniLayout());
    for (const auto& [key, value] : ours) {
        // A newer JDK's tables may be longer than ours; ours must be a prefix of them.
        if (key == "env size" || key == "invoke size") {
            EXPECT_LE(value, jdk.at(key)) << key;
            continue;
        }
        ASSERT_TRUE(jdk.count(key)) << key;
        EXPECT_EQ(value, jdk.at(key)) << key;
    }
}

}  // namespace
