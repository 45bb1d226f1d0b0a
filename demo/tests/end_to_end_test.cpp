// The main job end to end: the Java demo on a real JVM with the built
// library, the real producer process feeding it through real shared memory,
// and the files they leave. One demo run (and one reference render) serves
// every test below, so they run in one process, in order.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render/reference_exr.h"
#include "statistical_agreement.h"
#include "support/child_process.h"
#include "image/owned_image.h"

namespace orvane::demo::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kSize = 64;  // 16 tiles
constexpr std::int32_t kTiles = kSize * kSize / 256;
constexpr std::int32_t kSamplesPerBatch = 8;
constexpr std::int32_t kMinSamples = 32;
constexpr std::int32_t kMaxSamples = 256;
// 32 times A's largest count: the reference's own noise and its estimate of
// each pixel's variance are then good enough for the statistical bound.
constexpr std::int32_t kReferenceSamples = 8192;

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs a program to its end, collecting what it writes on standard output.
Outcome RunToEnd(const std::string& program, const std::vector<std::string>& arguments) {
    orvane::testing::ChildProcess child(program, arguments);
    if (!child.Started()) return {-1, "cannot start " + program + ": " + child.Error()};
    Outcome outcome;
    while (auto line = child.ReadLine()) outcome.output += *line + "\n";
    outcome.exitCode = child.Wait();
    return outcome;
}

struct Trace {
    // samples[u][t], finished[u][t] after union u.
    std::vector<std::vector<std::int32_t>> samples;
    std::vector<std::vector<bool>> finished;
};

Trace ReadTrace(const fs::path& path) {
    Trace trace;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        long union_ = 0;
        float progress = 0;
        words >> word >> union_ >> progress;
        std::vector<std::int32_t> samples;
        std::vector<bool> finished;
        while (words >> word) {
            const auto colon = word.find(':');
            samples.push_back(std::stoi(word.substr(0, colon)));
            finished.push_back(word.substr(colon + 1) == "1");
        }
        trace.samples.push_back(samples);
        trace.finished.push_back(finished);
    }
    return trace;
}

std::map<std::int32_t, std::int64_t> ReadDeliveries(const fs::path& path) {
    std::map<std::int32_t, std::int64_t> delivered;
    std::ifstream in(path);
    std::string word;
    std::int32_t tile = 0;
    std::int64_t samples = 0;
    while (in >> word >> tile >> samples)
        if (word == "delivered") delivered[tile] = samples;
    return delivered;
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t Little32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

struct Png {
    bool ok = false;
    std::string error;
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows top to bottom
};

Png ReadPng(const fs::path& path) {
    Png png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) {
        png.error = image.message;
        return png;
    }
    image.format = PNG_FORMAT_RGB;
    png.width = image.width;
    png.height = image.height;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    png.ok = png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) != 0;
    if (!png.ok) png.error = image.message;
    return png;
}

// Names of this build's test runs ("orvane-test-" and the build's tag), which
// the check for objects left in /dev/shm after the suite looks for.
std::string UniqueNames() {
    std::random_device entropy;
    return std::string{"orvane-test-"} + ORVANE_TEST_NAME_TAG + "-demo-" + std::to_string(entropy());
}

Outcome RunDemo(const fs::path& out, std::int32_t size, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"-Djava.library.path=" ORVANE_LIBRARY_DIR, "-cp", ORVANE_DEMO_CLASSPATH,
                                          "OrvaneDemo", "--names", UniqueNames(),
                                          "--producer", ORVANE_PRODUCER_PATH, "--width",
                                          std::to_string(size), "--height", std::to_string(size), "--seed", "5",
                                          "--threads", "2", "--out-dir", out.string(), "--trace-unions",
                                          (out / "trace.txt").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunToEnd(ORVANE_DEMO_JAVA, arguments);
}

fs::path FreshDirectory(const std::string& name) {
    std::random_device entropy;
    const fs::path path = fs::path(::testing::TempDir()) / (name + "-" + std::to_string(entropy()));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// A as the demo saved it at the end.
std::unique_ptr<orvane::image::OwnedImage> LoadAccumulated(const fs::path& out, std::int32_t size) {
    auto a = std::make_unique<orvane::image::OwnedImage>(size, size);
    EXPECT_TRUE(a->LoadFromFile(out / "render.dump"));
    return a;
}

// Nothing lost, nothing counted twice: A holds, tile by tile, exactly what
// the producer reports it published.
void ExpectSamplesEqualDeliveries(const image::ImageZ& a, const fs::path& out) {
    const auto delivered = ReadDeliveries(out / "deliveries.txt");
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(a.tileCount));
    for (std::int32_t t = 0; t < a.tileCount; ++t) {
        EXPECT_EQ(a.tiles[t].samples, delivered.at(t)) << "tile " << t;
        if (a.tiles[t].samples > 0) {
            EXPECT_EQ(a.tiles[t].index, t);
        }
    }
}

// Every union folds one batch, a tile at most once in it; a finished tile
// stays finished and never gets another sample (the producer reads A under
// B's lock, after the union that finished it, before it writes a batch);
// the last union leaves what the dump holds.
void ExpectUnionsFoldOneBatchAndSpareFinishedTiles(const image::ImageZ& a, const fs::path& out) {
    const Trace trace = ReadTrace(out / "trace.txt");
    ASSERT_FALSE(trace.samples.empty());
    const auto tiles = static_cast<std::size_t>(a.tileCount);
    std::vector<std::int32_t> previous(tiles, 0);
    std::vector<bool> wasFinished(tiles, false);
    for (std::size_t u = 0; u < trace.samples.size(); ++u) {
        ASSERT_EQ(trace.samples[u].size(), tiles) << "union " << u;
        for (std::size_t t = 0; t < tiles; ++t) {
            const std::int32_t added = trace.samples[u][t] - previous[t];
            EXPECT_TRUE(added == 0 || added == kSamplesPerBatch) << "union " << u << " tile " << t << " +" << added;
            if (wasFinished[t]) {
                EXPECT_EQ(added, 0) << "finished tile " << t << " fed at union " << u;
                EXPECT_TRUE(trace.finished[u][t]) << "tile " << t << " reopened at union " << u;
            }
            previous[t] = trace.samples[u][t];
            wasFinished[t] = trace.finished[u][t];
        }
    }
    for (std::size_t t = 0; t < tiles; ++t)
        EXPECT_EQ(previous[t], a.tiles[t].samples) << "tile " << t;
}

// The demo at 64 x 64 until every tile has converged, and a reference render.
class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = new fs::path(FreshDirectory("orvane-end-to-end"));
        // An independent render of the same scene: other seed, other streams.
        reference_ = new Outcome(RunToEnd(ORVANE_PRODUCER_PATH,
                                          {"--reference", (*out_ / "reference.exr").string(), "--width",
                                           std::to_string(kSize), "--height", std::to_string(kSize),
                                           "--reference-samples", std::to_string(kReferenceSamples), "--seed", "77",
                                           "--threads", "2"}));
        demo_ = new Outcome(RunDemo(*out_, kSize,
                                    {"--threshold", "0.1", "--min-samples", std::to_string(kMinSamples),
                                     "--max-samples", std::to_string(kMaxSamples), "--samples-per-batch",
                                     std::to_string(kSamplesPerBatch), "--max-seconds", "120"}));
        if (demo_->exitCode == 0) accumulated_ = LoadAccumulated(*out_, kSize).release();
    }

    static void TearDownTestSuite() {
        // Kept for inspection when something failed.
        if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(*out_);
        delete out_;
        delete reference_;
        delete demo_;
        delete accumulated_;
    }

    void SetUp() override {
        ASSERT_EQ(reference_->exitCode, 0) << reference_->output;
        ASSERT_EQ(demo_->exitCode, 0) << demo_->output;
    }

    static const image::ImageZ& Accumulated() { return *accumulated_; }

    static fs::path* out_;
    static Outcome* reference_;
    static Outcome* demo_;
    static orvane::image::OwnedImage* accumulated_;
};

fs::path* EndToEnd::out_ = nullptr;
Outcome* EndToEnd::reference_ = nullptr;
Outcome* EndToEnd::demo_ = nullptr;
orvane::image::OwnedImage* EndToEnd::accumulated_ = nullptr;

TEST_F(EndToEnd, DemoRunsUntilEveryTileHasConverged) {
    const image::ImageZ& a = Accumulated();
    EXPECT_EQ(a.header->progress, 1.0f) << demo_->output;
    for (std::int32_t t = 0; t < kTiles; ++t) {
        EXPECT_EQ(a.tiles[t].finished, -1) << "tile " << t;
        EXPECT_GE(a.tiles[t].samples, kMinSamples) << "tile " << t;
    }
    EXPECT_NE(demo_->output.find("render.png"), std::string::npos) << "the demo says where the picture is";
}

TEST_F(EndToEnd, AccumulatedSamplesAreExactlyThoseTheProducerDelivered) {
    ExpectSamplesEqualDeliveries(Accumulated(), *out_);
}

TEST_F(EndToEnd, EveryUnionFoldsOneBatchAndFinishedTilesGetNoFurtherSamples) {
    ExpectUnionsFoldOneBatchAndSpareFinishedTiles(Accumulated(), *out_);
}

TEST_F(EndToEnd, AccumulatedPictureAgreesWithAnIndependentRenderWithinSamplingNoise) {
    std::string error;
    const auto reference = render::ReadReferenceExr(*out_ / "reference.exr", error);
    ASSERT_TRUE(reference) << error;
    ASSERT_EQ(reference->samples, kReferenceSamples);
    const Agreement agreement = CompareWithReference(Accumulated(), *reference);
    EXPECT_GT(agreement.compared, kSize * kSize * 3 * 9 / 10);
    EXPECT_TRUE(Agrees(agreement)) << Explain(agreement);
    std::cout << "agreement with the reference: " << Explain(agreement) << '\n';
}

TEST_F(EndToEnd, BmpAndPngHoldTheSamePictureAtTheRightSize) {
    const auto bmp = ReadBytes(*out_ / "render.bmp");
    ASSERT_EQ(bmp.size(), 54u + kSize * kSize * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Little32(bmp, 2), bmp.size());
    EXPECT_EQ(Little32(bmp, 10), 54u);
    EXPECT_EQ(Little32(bmp, 18), static_cast<std::uint32_t>(kSize));
    EXPECT_EQ(Little32(bmp, 22), static_cast<std::uint32_t>(kSize));  // positive: bottom-up
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);

    const Png png = ReadPng(*out_ / "render.png");
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_EQ(png.width, static_cast<std::uint32_t>(kSize));
    ASSERT_EQ(png.height, static_cast<std::uint32_t>(kSize));

    // The BMP's first row is y = 0, the bottom; the PNG's is the top. The
    // conversion is the same, up to the last bit of a float power.
    int differing = 0;
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c) {
                const int fromBmp = bmp[54 + (static_cast<std::size_t>(y) * kSize + x) * 3 + (2 - c)];
                const int fromPng = png.rgb[(static_cast<std::size_t>(kSize - 1 - y) * kSize + x) * 3 + c];
                ASSERT_LE(std::abs(fromBmp - fromPng), 1) << "pixel " << x << ", " << y << " channel " << c;
                differing += fromBmp != fromPng;
            }
    EXPECT_LE(differing, kSize * kSize * 3 / 100);
}

TEST_F(EndToEnd, HeatmapIsAPngOfTwoPanelsThePictureHigh) {
    const Png heatmap = ReadPng(*out_ / "heatmap.png");
    ASSERT_TRUE(heatmap.ok) << heatmap.error;
    EXPECT_EQ(heatmap.width, static_cast<std::uint32_t>(2 * kSize + 8));
    EXPECT_EQ(heatmap.height, static_cast<std::uint32_t>(kSize));
}

// The demo stopped by its time limit long before convergence: the producer
// is ended by SIGTERM in the middle of its work, and the accounting must be
// as exact as when it ends by itself.
class EndToEndStoppedEarly : public ::testing::Test {
protected:
    static constexpr std::int32_t kLargerSize = 128;

    static void SetUpTestSuite() {
        out_ = new fs::path(FreshDirectory("orvane-end-to-end-stopped"));
        // A threshold no tile can reach in two seconds.
        demo_ = new Outcome(RunDemo(*out_, kLargerSize,
                                    {"--threshold", "0.0001", "--min-samples", "32", "--max-samples", "100000",
                                     "--samples-per-batch", std::to_string(kSamplesPerBatch), "--max-seconds",
                                     "2"}));
        if (demo_->exitCode == 0) accumulated_ = LoadAccumulated(*out_, kLargerSize).release();
    }

    static void TearDownTestSuite() {
        if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(*out_);
        delete out_;
        delete demo_;
        delete accumulated_;
    }

    void SetUp() override { ASSERT_EQ(demo_->exitCode, 0) << demo_->output; }

    static fs::path* out_;
    static Outcome* demo_;
    static orvane::image::OwnedImage* accumulated_;
};

fs::path* EndToEndStoppedEarly::out_ = nullptr;
Outcome* EndToEndStoppedEarly::demo_ = nullptr;
orvane::image::OwnedImage* EndToEndStoppedEarly::accumulated_ = nullptr;

TEST_F(EndToEndStoppedEarly, ProducerIsStoppedBeforeConvergence) {
    EXPECT_LT(accumulated_->header->progress, 1.0f);
    EXPECT_NE(demo_->output.find("stopped by signal"), std::string::npos) << demo_->output;
}

TEST_F(EndToEndStoppedEarly, AccumulatedSamplesAreStillExactlyThoseTheProducerDelivered) {
    ExpectSamplesEqualDeliveries(*accumulated_, *out_);
    ExpectUnionsFoldOneBatchAndSpareFinishedTiles(*accumulated_, *out_);
}

}  // namespace
}  // namespace orvane::demo::testing
