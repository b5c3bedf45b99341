// The payload reader's native methods (inflate_natives.cpp): registered on its class once the
// launcher, or the benchmarks' Linux start, has defined it.
#pragma once

#include "runtime/jni_interface.h"

// Registers the natives of quorvel.protocol.quorvel.Payload on the class. Returns 1, or 0 when
// the class does not declare them (a reader built before them), with no exception left
// pending: the reader then inflates with the runtime's Inflater.
int RegisterPayloadNatives(JNIEnv* env, jclass payload);
