// The library's eleven exported entry points, with the types the JNI naming
// scheme gives them, looked up in a loaded build of the library.
#pragma once

#include <jni.h>

#include <string>

#include "support/shared_library.h"

namespace orvane::testing {

struct JniEntryPoints {
    jboolean(JNICALL* create)(JNIEnv*, jclass, jint, jint, jstring, jstring, jstring);
    jboolean(JNICALL* attach)(JNIEnv*, jclass, jstring, jstring, jstring, jstring);
    void(JNICALL* release)(JNIEnv*, jclass);
    jboolean(JNICALL* imageBIsEmpty)(JNIEnv*, jclass);
    jboolean(JNICALL* tryLock)(JNIEnv*, jclass, jint);
    void(JNICALL* unlock)(JNIEnv*, jclass);
    void(JNICALL* clearA)(JNIEnv*, jclass);
    jfloat(JNICALL* unionImages)(JNIEnv*, jclass, jfloat, jint, jint);
    void(JNICALL* saveA)(JNIEnv*, jclass, jstring);
    jboolean(JNICALL* loadToB)(JNIEnv*, jclass, jstring);
    jboolean(JNICALL* loadToBAndSaveToBMP)(JNIEnv*, jclass, jstring, jstring);
};

namespace detail {
template <typename Function>
bool Resolve(const SharedLibrary& library, Function& function, const char* method, std::string& missing) {
    const std::string name = std::string("Java_ABConnectionJNI_") + method;
    function = SymbolAs<Function>(library, name.c_str());
    if (function == nullptr && missing.empty()) missing = name;
    return function != nullptr;
}
}  // namespace detail

// Fills `entries` from `library`; returns the name of the first entry point
// the library does not export, or an empty string when it exports all.
inline std::string ResolveJniEntryPoints(const SharedLibrary& library, JniEntryPoints& entries) {
    std::string missing;
    detail::Resolve(library, entries.create, "create", missing);
    detail::Resolve(library, entries.attach, "attach", missing);
    detail::Resolve(library, entries.release, "release", missing);
    detail::Resolve(library, entries.imageBIsEmpty, "imageBIsEmpty", missing);
    detail::Resolve(library, entries.tryLock, "tryLock", missing);
    detail::Resolve(library, entries.unlock, "unlock", missing);
    detail::Resolve(library, entries.clearA, "clearA", missing);
    detail::Resolve(library, entries.unionImages, "unionImages", missing);
    detail::Resolve(library, entries.saveA, "saveA", missing);
    detail::Resolve(library, entries.loadToB, "loadToB", missing);
    detail::Resolve(library, entries.loadToBAndSaveToBMP, "loadToBAndSaveToBMP", missing);
    return missing;
}

}  // namespace orvane::testing
