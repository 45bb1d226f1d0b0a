// The eleven native methods of ABConnectionJNI: glue only. Each converts its
// arguments, calls the connection and converts the result back.
//
// Nothing may cross this boundary but the result: every body runs under
// Guarded, so a C++ exception (only out of memory is possible) becomes the
// method's failure result, and no JNI call here leaves a Java exception
// pending. Strings fetched from the JVM are held by objects whose destructors
// give them back, in reverse order of fetching, on every path.
//
// The receiver is a jobject so that the same functions serve static methods
// (which receive the class) and instance methods (which receive the object):
// the library never looks at it.
#include <jni.h>

#include "native/connection.h"
#include "native/jstring.h"

namespace {

using namespace orvane::native;

jboolean AsJboolean(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

template <typename Result, typename Body>
Result Guarded(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <typename Body>
void Guarded(Body body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_ABConnectionJNI_create(JNIEnv* env, jobject, jint width, jint height,
                                                       jstring mappingNameA, jstring mappingNameB,
                                                       jstring mutexNameB) {
    return Guarded(jboolean{JNI_FALSE}, [&] {
        const JavaObjectName a(env, mappingNameA);
        const JavaObjectName b(env, mappingNameB);
        const JavaObjectName mutexB(env, mutexNameB);
        return AsJboolean(Create(ProcessConnection(), width, height, a.get(), b.get(), mutexB.get()));
    });
}

JNIEXPORT jboolean JNICALL Java_ABConnectionJNI_attach(JNIEnv* env, jobject, jstring mappingNameA,
                                                       jstring mutexNameA, jstring mappingNameB,
                                                       jstring mutexNameB) {
    return Guarded(jboolean{JNI_FALSE}, [&] {
        const JavaObjectName a(env, mappingNameA);
        const JavaObjectName mutexA(env, mutexNameA);
        const JavaObjectName b(env, mappingNameB);
        const JavaObjectName mutexB(env, mutexNameB);
        return AsJboolean(Attach(ProcessConnection(), a.get(), mutexA.get(), b.get(), mutexB.get()));
    });
}

JNIEXPORT void JNICALL Java_ABConnectionJNI_release(JNIEnv*, jobject) {
    Guarded([] { Release(ProcessConnection()); });
}

JNIEXPORT jboolean JNICALL Java_ABConnectionJNI_imageBIsEmpty(JNIEnv*, jobject) {
    return Guarded(jboolean{JNI_FALSE}, [] { return AsJboolean(ImageBIsEmpty(ProcessConnection())); });
}

JNIEXPORT jboolean JNICALL Java_ABConnectionJNI_tryLock(JNIEnv*, jobject, jint milliseconds) {
    return Guarded(jboolean{JNI_FALSE}, [&] { return AsJboolean(TryLock(ProcessConnection(), milliseconds)); });
}

JNIEXPORT void JNICALL Java_ABConnectionJNI_unlock(JNIEnv*, jobject) {
    Guarded([] { Unlock(ProcessConnection()); });
}

JNIEXPORT void JNICALL Java_ABConnectionJNI_clearA(JNIEnv*, jobject) {
    Guarded([] { ClearA(ProcessConnection()); });
}

JNIEXPORT jfloat JNICALL Java_ABConnectionJNI_unionImages(JNIEnv*, jobject, jfloat threshold, jint minSamples,
                                                          jint maxSamples) {
    return Guarded(jfloat{0.0f},
                   [&] { return UnionImages(ProcessConnection(), threshold, minSamples, maxSamples); });
}

JNIEXPORT void JNICALL Java_ABConnectionJNI_saveA(JNIEnv* env, jobject, jstring path) {
    Guarded([&] {
        const JavaPath file = PathFromJavaString(env, path);
        if (file.file) SaveA(ProcessConnection(), *file.file);
    });
}

JNIEXPORT jboolean JNICALL Java_ABConnectionJNI_loadToB(JNIEnv* env, jobject, jstring path) {
    return Guarded(jboolean{JNI_FALSE}, [&] {
        const JavaPath file = PathFromJavaString(env, path);
        return AsJboolean(file.given && LoadToB(ProcessConnection(), file.file));
    });
}

JNIEXPORT jboolean JNICALL Java_ABConnectionJNI_loadToBAndSaveToBMP(JNIEnv* env, jobject, jstring dumpPath,
                                                                    jstring bmpPath) {
    return Guarded(jboolean{JNI_FALSE}, [&] {
        // The dump path is converted completely before the BMP path.
        const JavaPath dump = PathFromJavaString(env, dumpPath);
        if (!dump.given) return AsJboolean(false);
        const JavaPath bmp = PathFromJavaString(env, bmpPath);
        return AsJboolean(bmp.given && LoadToBAndSaveToBMP(ProcessConnection(), dump.file, bmp.file));
    });
}

}  // extern "C"
