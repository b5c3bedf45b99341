// One JNI layout as a table of name -> number, built by two translation units from two headers
// whose type names clash (ours and the installed JDK's), then compared by name in the test. The
// shape of a function slot (its parameter count and bytes, floating-point parameters, variadic
// or not, the size of its result) is recorded next to its offset, so that a slot declared with a
// wrong parameter list is caught as well as one in a wrong place.
#pragma once

#include <stddef.h>

#include <type_traits>
#include <vector>

struct LayoutEntry {
    const char* name;
    const char* what;  // "offset", "params", "bytes", "floats", "variadic", "result", "size", "value"
    long long value;
};

std::vector<LayoutEntry> OurJniLayout();
std::vector<LayoutEntry> JdkJniLayout();  // empty without an installed JDK header

template <typename T>
struct ResultSize {
    static constexpr long long value = sizeof(T);
};
template <>
struct ResultSize<void> {
    static constexpr long long value = 0;
};

template <typename F>
struct SlotShape;
template <typename R, typename... A>
struct SlotShape<R (*)(A...)> {
    static constexpr long long params = sizeof...(A), bytes = (0 + ... + (long long)sizeof(A));
    static constexpr long long floats = (0 + ... + (long long)std::is_floating_point<A>::value);
    static constexpr long long variadic = 0, result = ResultSize<R>::value;
};
template <typename R, typename... A>
struct SlotShape<R (*)(A..., ...)> {
    static constexpr long long params = sizeof...(A), bytes = (0 + ... + (long long)sizeof(A));
    static constexpr long long floats = (0 + ... + (long long)std::is_floating_point<A>::value);
    static constexpr long long variadic = 1, result = ResultSize<R>::value;
};

// The entries of one function slot of table T.
#define LAYOUT_SLOT(T, prefix, name)                                        \
    {prefix #name, "offset", (long long)offsetof(T, name)},                 \
        {prefix #name, "params", SlotShape<decltype(T::name)>::params},     \
        {prefix #name, "bytes", SlotShape<decltype(T::name)>::bytes},       \
        {prefix #name, "floats", SlotShape<decltype(T::name)>::floats},     \
        {prefix #name, "variadic", SlotShape<decltype(T::name)>::variadic}, \
        {prefix #name, "result", SlotShape<decltype(T::name)>::result},

// The records, their fields, the types and the constants, the same for both headers.
#define LAYOUT_RECORDS(NS)                                                                                             \
    {"JavaVMOption", "size", sizeof(NS JavaVMOption)},                                                                 \
        {"JavaVMOption.optionString", "offset", offsetof(NS JavaVMOption, optionString)},                              \
        {"JavaVMOption.extraInfo", "offset", offsetof(NS JavaVMOption, extraInfo)},                                    \
        {"JavaVMInitArgs", "size", sizeof(NS JavaVMInitArgs)},                                                         \
        {"JavaVMInitArgs.version", "offset", offsetof(NS JavaVMInitArgs, version)},                                    \
        {"JavaVMInitArgs.nOptions", "offset", offsetof(NS JavaVMInitArgs, nOptions)},                                  \
        {"JavaVMInitArgs.options", "offset", offsetof(NS JavaVMInitArgs, options)},                                    \
        {"JavaVMInitArgs.ignoreUnrecognized", "offset", offsetof(NS JavaVMInitArgs, ignoreUnrecognized)},              \
        {"JavaVMAttachArgs", "size", sizeof(NS JavaVMAttachArgs)},                                                     \
        {"JavaVMAttachArgs.version", "offset", offsetof(NS JavaVMAttachArgs, version)},                                \
        {"JavaVMAttachArgs.name", "offset", offsetof(NS JavaVMAttachArgs, name)},                                      \
        {"JavaVMAttachArgs.group", "offset", offsetof(NS JavaVMAttachArgs, group)},                                    \
        {"JNINativeMethod", "size", sizeof(NS JNINativeMethod)},                                                       \
        {"JNINativeMethod.name", "offset", offsetof(NS JNINativeMethod, name)},                                        \
        {"JNINativeMethod.signature", "offset", offsetof(NS JNINativeMethod, signature)},                              \
        {"JNINativeMethod.fnPtr", "offset", offsetof(NS JNINativeMethod, fnPtr)},                                      \
        {"jvalue", "size", sizeof(NS jvalue)}, {"jint", "size", sizeof(NS jint)}, {"jlong", "size", sizeof(NS jlong)}, \
        {"jbyte", "size", sizeof(NS jbyte)}, {"jboolean", "size", sizeof(NS jboolean)},                                \
        {"jchar", "size", sizeof(NS jchar)}, {"jshort", "size", sizeof(NS jshort)},                                    \
        {"jfloat", "size", sizeof(NS jfloat)}, {"jdouble", "size", sizeof(NS jdouble)},                                \
        {"jsize", "size", sizeof(NS jsize)}, {"jobject", "size", sizeof(NS jobject)},                                  \
        {"jchar", "value", (long long)(NS jchar)-1}, {"jboolean", "value", (long long)(NS jboolean)-1},                \
        {"jbyte", "value", (long long)(NS jbyte)-1}, {"JNIInvalidRefType", "value", NS JNIInvalidRefType},             \
        {"JNILocalRefType", "value", NS JNILocalRefType}, {"JNIGlobalRefType", "value", NS JNIGlobalRefType},          \
        {"JNIWeakGlobalRefType", "value", NS JNIWeakGlobalRefType}, {"JNI_FALSE", "value", JNI_FALSE},                 \
        {"JNI_TRUE", "value", JNI_TRUE}, {"JNI_OK", "value", JNI_OK}, {"JNI_ERR", "value", JNI_ERR},                   \
        {"JNI_EDETACHED", "value", JNI_EDETACHED}, {"JNI_EVERSION", "value", JNI_EVERSION},                            \
        {"JNI_ENOMEM", "value", JNI_ENOMEM}, {"JNI_EEXIST", "value", JNI_EEXIST}, {"JNI_EINVAL", "value", JNI_EINVAL}, \
        {"JNI_COMMIT", "value", JNI_COMMIT}, {"JNI_ABORT", "value", JNI_ABORT},                                        \
        {"JNI_VERSION_1_1", "value", JNI_VERSION_1_1}, {"JNI_VERSION_1_2", "value", JNI_VERSION_1_2},                  \
        {"JNI_VERSION_1_4", "value", JNI_VERSION_1_4}, {"JNI_VERSION_1_6", "value", JNI_VERSION_1_6},                  \
        {"JNI_VERSION_1_8", "value", JNI_VERSION_1_8},
