// The native method of UncaughtHandler: the last word of a Java thread that died of an exception.
#include <stdlib.h>
#include "launch.h"
#include "messages.h"
#include "runtime/runtime.h"

// Shows the exception's text in the warning box, on the dying thread with its own environment,
// then ends the process with status 0 through the C runtime's exit once the box is closed (a
// console program writes the text to standard error and shows no box). The text stays UTF-16
// from the Java string to the box. Never returns to Java. A text that cannot be had shows as an
// empty box.
void JNICALL UncaughtExceptionNative(JNIEnv* env, jclass owner, jstring message, jstring stackTrace) {
    WideChar* text = ToWideString(env, message);
    ShowWarning(text ? text : u"");
    exit(0);
}
