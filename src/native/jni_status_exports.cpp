// The native method of AccumulationStatusJNI: A's tile records read from
// memory, so that a status shown every second (finished tiles, samples per
// second) costs a copy of the tile table instead of a durable dump of the
// whole image. Glue only, like jni_exports.cpp: nothing but the result
// crosses the boundary, and no Java exception is left pending.
#include <jni.h>

#include <algorithm>
#include <cstdint>

#include "native/connection.h"

namespace {

using namespace orvane::native;

// Copies A's records into the arrays a chunk at a time, through buffers on
// the stack: the arrays are the JVM's, written only by Set*ArrayRegion.
bool CopyTileStates(JNIEnv* env, jintArray samples, jbooleanArray finished) {
    if (samples == nullptr || finished == nullptr) return false;
    const Connection& connection = ProcessConnection();
    const jsize tiles = env->GetArrayLength(samples);
    if (tiles != env->GetArrayLength(finished) || tiles != TileCountOfA(connection)) return false;

    constexpr jsize kChunk = 1024;
    std::int32_t chunkSamples[kChunk];
    std::uint8_t chunkFinished[kChunk];
    jint javaSamples[kChunk];
    jboolean javaFinished[kChunk];
    for (jsize first = 0; first < tiles; first += kChunk) {
        const jsize count = std::min(kChunk, tiles - first);
        const auto n = static_cast<std::size_t>(count);
        if (!ReadTileStates(connection, first, {chunkSamples, n}, {chunkFinished, n})) return false;
        std::copy_n(chunkSamples, n, javaSamples);
        for (std::size_t i = 0; i < n; ++i) javaFinished[i] = chunkFinished[i] != 0 ? JNI_TRUE : JNI_FALSE;
        env->SetIntArrayRegion(samples, first, count, javaSamples);
        env->SetBooleanArrayRegion(finished, first, count, javaFinished);
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_AccumulationStatusJNI_readTiles(JNIEnv* env, jclass, jintArray samples,
                                                                jbooleanArray finished) {
    try {
        return CopyTileStates(env, samples, finished) ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        return JNI_FALSE;
    }
}

}  // extern "C"
