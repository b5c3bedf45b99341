// The native method of UncaughtHandler: the last word of a Java thread that died of an exception.
#include <stdlib.h>
#include "launch.h"
#include "messages.h"
#include "runtime/runtime.h"

// Shows the exception's text in the warning box, on the dying thread with its own environment,
// then ends the process with status 0 through the C runtime's exit once the box is closed.
// Never returns to Java. A text that cannot be converted shows as an empty box.
void JNICALL UncaughtExceptionNative(JNIEnv* env, jclass owner, jstring message, jstring stackTrace) {
    char* text = ToAnsiString(env, message);
    ShowWarning(text ? text : "");
    exit(0);
}
