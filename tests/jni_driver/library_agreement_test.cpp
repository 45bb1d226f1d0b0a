// Two builds of the library give the same bits: this build's and another
// (ORVANE_COMPARED_LIBRARY, by default the one built for glibc 2.28 with
// another compiler and C++ runtime). Both are loaded into this process, each
// with its own state, and driven through their entry points as a JVM would,
// with the same batches written into their B images; after every union the
// progress and both images must agree byte for byte, and so must the dumps
// and BMP files they write at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "image/image_z.h"
#include "support/adversarial_blocks.h"
#include "support/fake_jni_env.h"
#include "support/jni_entry_points.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace orvane::testing {
namespace {

struct Parameters { float threshold; std::int32_t minSamples, maxSamples; };

struct Case {
    const char* name;
    std::int32_t width, height;
    Parameters parameters;
};

// What a case's test name shows of it.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr Case kCases[] = {
    {"OneTileTypicalLimits", 16, 16, {0.05f, 16, 1024}},
    {"SeveralTilesTightThreshold", 64, 48, {0.005f, 4, 256}},
    {"ManyTilesLooseThreshold", 128, 80, {0.5f, 1, 32}},
    {"NaNThreshold", 48, 32, {std::numeric_limits<float>::quiet_NaN(), 8, 64}},
    {"ZeroThresholdAndBudget", 32, 32, {0.0f, 0, 1}},
    {"ExtremeSampleLimits", 48, 48, {1e-30f, INT32_MIN, INT32_MAX}},
};

// How the batches of a sequence are made, in order: ordinary ones in both
// record orders the union treats differently, then the values that break
// careless float code. Adversarial batches come last, as their NaNs stay in
// A for good.
enum class Batch { ordinaryShuffled, ordinaryAscending, adversarial };
constexpr Batch kBatches[] = {Batch::ordinaryAscending, Batch::ordinaryShuffled, Batch::ordinaryShuffled,
                              Batch::ordinaryAscending, Batch::ordinaryShuffled, Batch::adversarial,
                              Batch::adversarial};

// A batch as a renderer delivers one: every record names a distinct tile
// (in ascending order or shuffled), most with a few samples, some with none;
// positive colours and second moments that fit them, a finished flag now
// and then.
void FillOrdinary(image::ImageZ& b, std::mt19937& rng, bool shuffled) {
    std::vector<std::int32_t> tiles(static_cast<std::size_t>(b.tileCount));
    std::iota(tiles.begin(), tiles.end(), 0);
    if (shuffled) std::shuffle(tiles.begin(), tiles.end(), rng);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::int32_t> samples(1, 64);
    for (std::int32_t j = 0; j < b.tileCount; ++j) {
        image::TileRecord& record = b.tiles[j];
        record.index = tiles[static_cast<std::size_t>(j)];
        record.samples = percent(rng) < 15 ? 0 : samples(rng);
        record.finished = percent(rng) < 5 ? image::kTileFinished : 0;
        record.error = 0.0f;
    }
    std::uniform_real_distribution<float> radiance(0.0f, 4.0f);
    std::uniform_real_distribution<float> spread(0.5f, 1.5f);
    for (std::int64_t p = 0; p < b.PixelCount(); ++p) {
        float luminance = 0.0f;
        for (float& c : b.color[p]) {
            c = radiance(rng);
            luminance += c;
        }
        const float mean = luminance / 4.0f;
        b.secondMoment[p] = mean * mean * spread(rng);
    }
}

// One build of the library, loaded from `file`, with a pair of images of
// its own and this side's view of them.
class Side {
public:
    Side(const std::string& file, const std::string& stem) : library_(file), stem_(stem) {}

    // Empty when loaded with all eleven entry points, else why not.
    std::string Load() {
        if (!library_.loaded()) return library_.error();
        const std::string missing = ResolveJniEntryPoints(library_, entries_);
        return missing.empty() ? "" : missing + " is not exported";
    }

    bool Create(FakeJniEnv& jni, std::int32_t width, std::int32_t height) {
        if (entries_.create(jni.env(), nullptr, width, height, jni.String((stem_ + ".A").c_str()),
                            jni.String((stem_ + ".B").c_str()), jni.String((stem_ + ".B.lock").c_str())) != JNI_TRUE)
            return false;
        a_ = std::make_unique<image::ImageZ>((stem_ + ".A").c_str(), "mutexA_unused", 0, 0, true);
        b_ = std::make_unique<image::ImageZ>((stem_ + ".B").c_str(), (stem_ + ".B.lock").c_str(), 0, 0, true);
        return a_->IsAttached() && b_->IsAttached();
    }

    // The batch the Java side would find: delivered, then folded into A
    // under B's lock. The progress, or NaN with a failure when the lock or
    // the batch was not there.
    float Union(FakeJniEnv& jni, const Parameters& parameters) {
        JNIEnv* env = jni.env();
        if (entries_.tryLock(env, nullptr, 1000) != JNI_TRUE) {
            ADD_FAILURE() << "B's lock not taken";
            return std::numeric_limits<float>::quiet_NaN();
        }
        EXPECT_EQ(entries_.imageBIsEmpty(env, nullptr), JNI_FALSE);
        const float progress =
            entries_.unionImages(env, nullptr, parameters.threshold, parameters.minSamples, parameters.maxSamples);
        entries_.unlock(env, nullptr);
        return progress;
    }

    void SaveA(FakeJniEnv& jni, const std::filesystem::path& dump) {
        entries_.saveA(jni.env(), nullptr, jni.String(dump.u16string()));
    }
    bool ExportBmp(FakeJniEnv& jni, const std::filesystem::path& dump, const std::filesystem::path& bmp) {
        return entries_.loadToBAndSaveToBMP(jni.env(), nullptr, jni.String(dump.u16string()),
                                            jni.String(bmp.u16string())) == JNI_TRUE;
    }
    void Release(FakeJniEnv& jni) {
        a_.reset();
        b_.reset();
        if (entries_.release != nullptr) entries_.release(jni.env(), nullptr);
    }

    image::ImageZ& a() { return *a_; }
    image::ImageZ& b() { return *b_; }

private:
    SharedLibrary library_;
    std::string stem_;
    JniEntryPoints entries_{};
    std::unique_ptr<image::ImageZ> a_, b_;
};

std::span<const std::byte> BlockOf(const image::ImageZ& image) {
    return {image.block, static_cast<std::size_t>(image.blockSize)};
}

::testing::AssertionResult SameBytes(std::span<const std::byte> mine, std::span<const std::byte> theirs) {
    if (mine.size() != theirs.size())
        return ::testing::AssertionFailure() << mine.size() << " bytes here, " << theirs.size() << " there";
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (mine[i] != theirs[i]) return ::testing::AssertionFailure() << "first difference at byte " << i;
    return ::testing::AssertionSuccess();
}

class LibraryAgreement : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string stem = std::string(ORVANE_DRIVER_NAME_PREFIX) + GetParam().name;
        mine = std::make_unique<Side>(ORVANE_LIBRARY_FILE, stem + ".mine");
        theirs = std::make_unique<Side>(ORVANE_COMPARED_LIBRARY, stem + ".theirs");
        const std::string mineError = mine->Load();
        ASSERT_EQ(mineError, "") << ORVANE_LIBRARY_FILE;
        const std::string theirError = theirs->Load();
        ASSERT_EQ(theirError, "") << ORVANE_COMPARED_LIBRARY;
    }
    void TearDown() override {
        if (mine) mine->Release(jni);
        if (theirs) theirs->Release(jni);
    }

    FakeJniEnv jni;
    std::unique_ptr<Side> mine, theirs;
    TempDir dir;
};

TEST_P(LibraryAgreement, UnionsOfTheSameBatchesGiveTheSameBits) {
    const Case& c = GetParam();
    ASSERT_TRUE(mine->Create(jni, c.width, c.height));
    ASSERT_TRUE(theirs->Create(jni, c.width, c.height));
    std::mt19937 rng(static_cast<std::uint32_t>(c.width * 7919 + c.height));

    // Their files too: the dump of A, and A as a BMP through B.
    const auto expectSameFiles = [&](const std::string& tag) {
        mine->SaveA(jni, dir / (tag + ".mine.dump"));
        theirs->SaveA(jni, dir / (tag + ".theirs.dump"));
        const std::vector<std::byte> mineDump = ReadBytes(dir / (tag + ".mine.dump"));
        ASSERT_EQ(mineDump.size(), static_cast<std::size_t>(8 + mine->a().blockSize));
        EXPECT_TRUE(SameBytes(mineDump, ReadBytes(dir / (tag + ".theirs.dump")))) << "in the dumps";
        ASSERT_TRUE(mine->ExportBmp(jni, dir / (tag + ".mine.dump"), dir / (tag + ".mine.bmp")));
        ASSERT_TRUE(theirs->ExportBmp(jni, dir / (tag + ".mine.dump"), dir / (tag + ".theirs.bmp")));
        EXPECT_TRUE(SameBytes(ReadBytes(dir / (tag + ".mine.bmp")), ReadBytes(dir / (tag + ".theirs.bmp"))))
            << "in the BMP files";
    };

    for (std::size_t i = 0; i < std::size(kBatches); ++i) {
        const Batch batch = kBatches[i];
        SCOPED_TRACE(::testing::Message() << "batch " << i);
        if (batch == Batch::adversarial && i > 0 && kBatches[i - 1] != Batch::adversarial) {
            SCOPED_TRACE("after the ordinary batches");
            expectSameFiles("ordinary");
            ASSERT_FALSE(HasFatalFailure());
        }
        // The batch is written once, into this build's B, and copied into
        // the other's whole: header, pixels, records and slack alike.
        image::ImageZ& b = mine->b();
        if (batch == Batch::adversarial) {
            FillAdversarial(b, rng);
        } else {
            FillOrdinary(b, rng, batch == Batch::ordinaryShuffled);
        }
        b.header->isEmpty = 0;
        std::memcpy(theirs->b().block, b.block, static_cast<std::size_t>(b.blockSize));

        const float mineProgress = mine->Union(jni, c.parameters);
        const float theirProgress = theirs->Union(jni, c.parameters);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(mineProgress), std::bit_cast<std::uint32_t>(theirProgress))
            << "progress " << mineProgress << " here, " << theirProgress << " there";
        ASSERT_TRUE(SameBytes(BlockOf(mine->a()), BlockOf(theirs->a()))) << "in A";
        ASSERT_TRUE(SameBytes(BlockOf(mine->b()), BlockOf(theirs->b()))) << "in B";
    }
    SCOPED_TRACE("after every batch");
    expectSameFiles("last");
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::testing
