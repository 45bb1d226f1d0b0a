// The built library driven through its eleven exported entry points, as a
// JVM would call them, with a JNIEnv of our own that has only the five
// string functions (tests/support/fake_jni_env.h). On Windows this runs the
// DLL itself (under Wine when cross-built); on Linux the .so. The last test
// is the whole conversation with the real producer, as the demo has it on a
// JVM.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/image_z.h"
#include "support/child_process.h"
#include "support/fake_jni_env.h"
#include "support/jni_entry_points.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace orvane::testing {
namespace {

class JniDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.loaded()) << library.error();
        const std::string missing = ResolveJniEntryPoints(library, entries);
        ASSERT_EQ(missing, "") << missing << " is not exported";
    }
    void TearDown() override {
        if (entries.release != nullptr) entries.release(jni.env(), nullptr);
    }

    // Fresh names for one pair of images.
    struct Names {
        std::string stem;
        jstring a, b, mutexB;
    };
    // CTest runs every test in a process of its own, several at once: the
    // test's name keeps their objects apart.
    Names FreshNames() {
        static int counter = 0;
        const std::string stem = std::string(ORVANE_DRIVER_NAME_PREFIX) +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                                 std::to_string(++counter);
        return {stem, jni.String((stem + ".A").c_str()), jni.String((stem + ".B").c_str()),
                jni.String((stem + ".B.lock").c_str())};
    }
    jstring PathString(const std::filesystem::path& path) {
        const std::u16string units = path.u16string();
        return jni.String(units);
    }
    bool Create(const Names& names, jint width = 16, jint height = 16) {
        return entries.create(jni.env(), nullptr, width, height, names.a, names.b, names.mutexB) == JNI_TRUE;
    }

    SharedLibrary library{ORVANE_LIBRARY_FILE};
    FakeJniEnv jni;
    JniEntryPoints entries{};
    TempDir dir;
};

TEST_F(JniDriver, RunsASessionThroughEveryEntryPoint) {
    const Names names = FreshNames();
    JNIEnv* env = jni.env();
    ASSERT_TRUE(Create(names));
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_TRUE);
    EXPECT_EQ(entries.tryLock(env, nullptr, 0), JNI_TRUE);

    const auto dump = dir / "a.dump";
    entries.saveA(env, nullptr, PathString(dump));
    ASSERT_EQ(std::filesystem::file_size(dump), 37'912u);
    EXPECT_EQ(entries.loadToB(env, nullptr, PathString(dump)), JNI_TRUE);
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_FALSE);
    EXPECT_EQ(entries.unionImages(env, nullptr, 0.05f, 1, 64), 0.0f);  // a batch without samples
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_TRUE);

    const auto bmp = dir / "b.bmp";
    EXPECT_EQ(entries.loadToBAndSaveToBMP(env, nullptr, PathString(dump), PathString(bmp)), JNI_TRUE);
    EXPECT_EQ(std::filesystem::file_size(bmp), 822u);
    entries.clearA(env, nullptr);
    entries.unlock(env, nullptr);

    entries.release(env, nullptr);
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_FALSE);
    EXPECT_EQ(entries.tryLock(env, nullptr, 0), JNI_FALSE);
    EXPECT_EQ(entries.unionImages(env, nullptr, 0.05f, 1, 64), 0.0f);
    EXPECT_EQ(entries.loadToB(env, nullptr, PathString(dump)), JNI_FALSE);

    EXPECT_EQ(jni.outstanding(), 0);
    EXPECT_EQ(jni.mismatchedReleases(), 0);
}

TEST_F(JniDriver, AttachesToImagesHeldByAnotherParty) {
    const Names names = FreshNames();
    JNIEnv* env = jni.env();
    ASSERT_TRUE(Create(names, 32, 16));
    // A second party holding both images, so that the library's own attach,
    // which first lets go of what it holds, finds them still there.
    const image::ImageZ heldA((names.stem + ".A").c_str(), "mutexA_unused", 0, 0, true);
    image::ImageZ heldB((names.stem + ".B").c_str(), (names.stem + ".B.lock").c_str(), 0, 0, true);
    ASSERT_TRUE(heldA.IsAttached() && heldB.IsAttached());
    heldB.header->isEmpty = 0;  // as a producer delivering a batch

    EXPECT_EQ(entries.attach(env, nullptr, names.a, jni.String("mutexA_unused"), names.b, names.mutexB), JNI_TRUE);
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_FALSE);
    EXPECT_EQ(entries.tryLock(env, nullptr, 0), JNI_TRUE);
    EXPECT_EQ(entries.unionImages(env, nullptr, 0.05f, 1, 64), 0.0f);
    entries.unlock(env, nullptr);
    EXPECT_EQ(heldB.header->isEmpty, 1);  // the union emptied the shared B
    const auto dump = dir / "a.dump";
    entries.saveA(env, nullptr, PathString(dump));
    EXPECT_EQ(std::filesystem::file_size(dump), 8u + 56'336u);  // A is 32 x 16, as created

    EXPECT_EQ(entries.attach(env, nullptr, names.a, jni.String("mutexA_other"), names.b, names.mutexB), JNI_FALSE);
    EXPECT_EQ(entries.tryLock(env, nullptr, 0), JNI_TRUE);  // B attached, A not
    entries.unlock(env, nullptr);
    EXPECT_EQ(entries.unionImages(env, nullptr, 0.05f, 1, 64), 0.0f);
    EXPECT_EQ(jni.outstanding(), 0);
}

TEST_F(JniDriver, GivesNamesBackInReverseOrderOfFetching) {
    const Names names = FreshNames();
    jni.ClearCalls();
    ASSERT_TRUE(Create(names));
    ASSERT_EQ(jni.calls().size(), 6u);
    const std::vector<std::string>& calls = jni.calls();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].rfind("GetStringUTFChars ", 0), 0u) << calls[i];
        // The i-th fetched is the (i+1)-th from last given back.
        EXPECT_EQ(calls[5 - i], "ReleaseStringUTFChars " + calls[i].substr(std::string("GetStringUTFChars ").size()));
    }
}

TEST_F(JniDriver, RefusesNullStringsAndGivesBackWhatItFetched) {
    const Names names = FreshNames();
    JNIEnv* env = jni.env();
    jni.ClearCalls();
    EXPECT_EQ(entries.create(env, nullptr, 16, 16, names.a, nullptr, names.mutexB), JNI_FALSE);
    EXPECT_EQ(entries.attach(env, nullptr, nullptr, nullptr, nullptr, nullptr), JNI_FALSE);
    EXPECT_EQ(jni.outstanding(), 0);
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_FALSE);

    ASSERT_TRUE(Create(names));
    entries.saveA(env, nullptr, nullptr);
    EXPECT_EQ(entries.loadToB(env, nullptr, nullptr), JNI_FALSE);
    EXPECT_EQ(entries.loadToBAndSaveToBMP(env, nullptr, nullptr, PathString(dir / "b.bmp")), JNI_FALSE);
    EXPECT_EQ(entries.imageBIsEmpty(env, nullptr), JNI_TRUE);  // B untouched
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_EQ(jni.outstanding(), 0);
}

TEST_F(JniDriver, NamesFilesByAnyUnicodeCharacter) {
    ASSERT_TRUE(Create(FreshNames()));
    const std::filesystem::path dump = dir / std::filesystem::path(u"d\u00e9j\u00e0 \u20ac \U0001F600.dump");
    entries.saveA(jni.env(), nullptr, PathString(dump));
    EXPECT_TRUE(std::filesystem::exists(dump));
    EXPECT_EQ(entries.loadToB(jni.env(), nullptr, PathString(dump)), JNI_TRUE);
}

TEST_F(JniDriver, RefusesDumpsThatDoNotFitBAndSaysWhy) {
    ASSERT_TRUE(Create(FreshNames()));
    const auto dump = dir / "short.dump";
    {
        std::ofstream file(dump, std::ios::binary);
        const unsigned char sizeOf16x16[8] = {0x10, 0x94, 0, 0, 0, 0, 0, 0};
        file.write(reinterpret_cast<const char*>(sizeOf16x16), sizeof sizeOf16x16);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(entries.loadToB(jni.env(), nullptr, PathString(dump)), JNI_FALSE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ImageZ::LoadFromFile: failed to load due to file shorter than the size of image it announces\n");
}

TEST_F(JniDriver, FoldsEveryBatchOfTheProducerUntilEveryTileIsFinished) {
    constexpr jint kMinSamples = 8, kMaxSamples = 48;
    const Names names = FreshNames();
    JNIEnv* env = jni.env();
    ASSERT_TRUE(Create(names, 64, 32));  // eight tiles
    const auto report = dir / "delivered.txt";
    ChildProcess producer(ORVANE_PRODUCER_PATH,
                          {"--mapping-a", names.stem + ".A", "--mapping-b", names.stem + ".B", "--mutex-b",
                           names.stem + ".B.lock", "--threads", "2", "--samples-per-batch", "8",
                           "--consumption-timeout-ms", "20000", "--report", report.string()});
    ASSERT_TRUE(producer.Started()) << producer.Error();

    // The Java side's loop: fold whatever B holds until A is complete.
    float progress = 0.0f;
    int unions = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (progress < 1.0f && std::chrono::steady_clock::now() < deadline) {
        if (entries.tryLock(env, nullptr, 10) == JNI_TRUE) {
            if (entries.imageBIsEmpty(env, nullptr) == JNI_FALSE) {
                progress = entries.unionImages(env, nullptr, 0.05f, kMinSamples, kMaxSamples);
                ++unions;
            }
            entries.unlock(env, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(progress, 1.0f) << "after " << unions << " unions";
    ASSERT_EQ(producer.Wait(), 0);  // it saw A complete and ended by itself

    // A holds exactly what the producer says it delivered, and no finished
    // tile received another sample.
    std::map<std::int32_t, std::int32_t> delivered;
    std::ifstream lines(report);
    std::string word;
    std::int32_t tile = 0, samples = 0;
    while (lines >> word >> tile >> samples) delivered[tile] = samples;
    const image::ImageZ a((names.stem + ".A").c_str(), "mutexA_unused", 0, 0, true);
    ASSERT_TRUE(a.IsAttached());
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(a.tileCount));
    for (std::int32_t t = 0; t < a.tileCount; ++t) {
        SCOPED_TRACE("record " + std::to_string(t));
        EXPECT_EQ(a.tiles[t].samples, delivered[a.tiles[t].index]);
        EXPECT_EQ(a.tiles[t].finished, -1);
        EXPECT_GE(a.tiles[t].samples, kMinSamples);
        EXPECT_LE(a.tiles[t].samples, kMaxSamples);
    }
}

}  // namespace
}  // namespace orvane::testing
