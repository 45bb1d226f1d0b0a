// The built JNI library, loaded from its file and driven through the entry
// points the Java side calls in its loop, with a JNIEnv of our own for the
// names (tests/support/fake_jni_env.h): the consumer of the conversation
// benchmark, as the demo's JVM would be.
#pragma once

#include <jni.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/fake_jni_env.h"
#include "support/shared_library.h"

namespace orvane::bench {

class LibraryEntries {
public:
    explicit LibraryEntries(const std::filesystem::path& libraryFile);

    bool Loaded() const { return create_ != nullptr; }
    const std::string& Error() const { return error_; }

    bool Create(std::int32_t width, std::int32_t height, const std::string& mappingA, const std::string& mappingB,
                const std::string& mutexB);
    void Release() { release_(jni_.env(), nullptr); }

    // One turn of the demo's loop: tryLock, fold B if it holds a batch,
    // unlock. Whether a batch was folded.
    bool FoldIfFull(float threshold, std::int32_t minSamples, std::int32_t maxSamples);

private:
    testing::SharedLibrary library_;
    testing::FakeJniEnv jni_;
    std::string error_;
    jboolean(JNICALL* create_)(JNIEnv*, jclass, jint, jint, jstring, jstring, jstring) = nullptr;
    void(JNICALL* release_)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* imageBIsEmpty_)(JNIEnv*, jclass) = nullptr;
    jboolean(JNICALL* tryLock_)(JNIEnv*, jclass, jint) = nullptr;
    void(JNICALL* unlock_)(JNIEnv*, jclass) = nullptr;
    jfloat(JNICALL* unionImages_)(JNIEnv*, jclass, jfloat, jint, jint) = nullptr;
};

}  // namespace orvane::bench
