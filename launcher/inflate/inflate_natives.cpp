// The payload reader's natives: its cache slots' blocks inflated by inflate.cpp instead of the
// runtime's Inflater. Pure (JNI and the launcher's heap only), so that the launcher and the
// Linux start of the benchmarks register the same code.
#include "inflate/inflate_natives.h"

#include "inflate/inflate.h"

namespace {

// Throws an IOException with the text and returns false; true when there is nothing to throw.
bool Refuse(JNIEnv* env, long result) {
    if (result >= 0) return true;
    jclass type = (*env)->FindClass(env, "java/io/IOException");
    if (type) {
        (*env)->ThrowNew(env, type, InflateResultText(result));
        (*env)->DeleteLocalRef(env, type);
    }
    return false;
}

Inflater* Of(jlong handle) { return (Inflater*)(intptr_t)handle; }

// Whether offset and count name bytes within the array.
bool WithinArray(JNIEnv* env, jbyteArray array, jint offset, jint count) {
    jsize length = array ? (*env)->GetArrayLength(env, array) : 0;
    return offset >= 0 && count >= 0 && offset <= length && count <= length - offset;
}

// long inflaterCreate(byte[] dictionary, int maxBlock): an Inflater for blocks of at most
// maxBlock bytes against the dictionary (null for none); 0 when it cannot be had, and the
// reader then keeps to the runtime's Inflater. The arrays are read and written by region only
// (never pinned), which every VM and the test bridge carry.
jlong JNICALL InflaterCreateNative(JNIEnv* env, jclass, jbyteArray dictionary, jint maxBlock) {
    if (maxBlock <= 0) return 0;
    jsize length = dictionary ? (*env)->GetArrayLength(env, dictionary) : 0;
    Inflater* inflater = InflaterCreate((size_t)length, (size_t)maxBlock);
    if (inflater && length)
        (*env)->GetByteArrayRegion(env, dictionary, 0, length, (jbyte*)InflaterDictionary(inflater));
    return (jlong)(intptr_t)inflater;
}

// void inflaterBegin(long inflater, int length): begins a block of length bytes; IOException
// when it is longer than the Inflater's blocks.
void JNICALL InflaterBeginNative(JNIEnv* env, jclass, jlong handle, jint length) {
    if (!handle || length < 0) {
        Refuse(env, handle ? INFLATE_TOO_LONG : INFLATE_UNAVAILABLE);
        return;
    }
    Refuse(env, InflaterBegin(Of(handle), (size_t)length));
}

// void inflaterInput(long inflater, byte[] bytes, int offset, int count, boolean last): the
// block's next compressed bytes; IOException when they are not within the array or pass what a
// block can have.
void JNICALL InflaterInputNative(JNIEnv* env, jclass, jlong handle, jbyteArray bytes, jint offset, jint count,
                                 jboolean last) {
    if (!handle || !WithinArray(env, bytes, offset, count)) {
        Refuse(env, handle ? INFLATE_TOO_MUCH_INPUT : INFLATE_UNAVAILABLE);
        return;
    }
    uint8_t* room = InflaterInputRoom(Of(handle), (size_t)count);
    if (!room) {
        Refuse(env, INFLATE_TOO_MUCH_INPUT);
        return;
    }
    (*env)->GetByteArrayRegion(env, bytes, offset, count, (jbyte*)room);
    InflaterInputAdded(Of(handle), (size_t)count, last ? 1 : 0);
}

// int inflaterRun(long inflater, int target): inflates the block up to at least target bytes
// (fewer only at its end); returns how many are out, or -1 when it needs more compressed bytes
// first. IOException naming why when the block's data is not valid.
jint JNICALL InflaterRunNative(JNIEnv* env, jclass, jlong handle, jint target) {
    if (!handle || target < 0) {
        Refuse(env, handle ? INFLATE_TOO_LONG : INFLATE_UNAVAILABLE);
        return -1;
    }
    long result = InflaterRun(Of(handle), (size_t)target);
    if (result == INFLATE_NEEDS_INPUT) return -1;
    if (!Refuse(env, result)) return -1;
    return (jint)result;
}

// void inflaterCopy(long inflater, int offset, byte[] target, int at, int count): copies count
// of the block's bytes out, from offset on, into target at at (the block's bytes stay in the
// inflater, the reader's cache, so only what a read wants is copied); IOException when they are
// not all out yet or not within the array.
void JNICALL InflaterCopyNative(JNIEnv* env, jclass, jlong handle, jint offset, jbyteArray target, jint at,
                                jint count) {
    if (!handle || offset < 0 || count < 0 || (size_t)offset + (size_t)count > InflaterOutputLength(Of(handle)) ||
        !WithinArray(env, target, at, count)) {
        Refuse(env, handle ? INFLATE_TOO_LONG : INFLATE_UNAVAILABLE);
        return;
    }
    (*env)->SetByteArrayRegion(env, target, at, count, (const jbyte*)(InflaterOutput(Of(handle)) + offset));
}

const JNINativeMethod PayloadNatives[] = {
    {(char*)"inflaterCreate", (char*)"([BI)J", (void*)InflaterCreateNative},
    {(char*)"inflaterBegin", (char*)"(JI)V", (void*)InflaterBeginNative},
    {(char*)"inflaterInput", (char*)"(J[BIIZ)V", (void*)InflaterInputNative},
    {(char*)"inflaterRun", (char*)"(JI)I", (void*)InflaterRunNative},
    {(char*)"inflaterCopy", (char*)"(JI[BII)V", (void*)InflaterCopyNative},
};

}  // namespace

int RegisterPayloadNatives(JNIEnv* env, jclass payload) {
    if (!payload) return 0;
    int registered = (*env)->RegisterNatives(env, payload, PayloadNatives,
                                             (jint)(sizeof PayloadNatives / sizeof PayloadNatives[0])) == 0;
    if (!registered) (*env)->ExceptionClear(env);
    return registered;
}
