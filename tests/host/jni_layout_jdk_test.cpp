// The JNI layout of the installed JDK's include/jni.h, read only to compare with ours (see
// jni_layout_shape.h). The header goes into a namespace of its own so that its type names
// cannot meet ours.
#include <stdarg.h>
#include <stdio.h>

#include "jni_layout_shape.h"
#include "../shared/jni_slots.h"

#ifdef QUORVEL_JDK_INCLUDE
namespace jdk {
#include <jni.h>
}

std::vector<LayoutEntry> JdkJniLayout() {
#define JDK_ENV_SLOT(name) LAYOUT_SLOT(jdk::JNINativeInterface_, "env.", name)
#define JDK_INVOKE_SLOT(name) LAYOUT_SLOT(jdk::JNIInvokeInterface_, "invoke.", name)
    return {JNI_ENV_SLOTS(JDK_ENV_SLOT)
                JNI_INVOKE_SLOTS(JDK_INVOKE_SLOT){"env", "size", (long long)sizeof(jdk::JNINativeInterface_)},
            {"invoke", "size", (long long)sizeof(jdk::JNIInvokeInterface_)},
            LAYOUT_RECORDS(jdk::)};
}
#else
std::vector<LayoutEntry> JdkJniLayout() { return {}; }
#endif
