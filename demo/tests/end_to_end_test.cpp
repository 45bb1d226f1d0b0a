// The main job end to end: the Java demo on a real JVM with the built
// library, the real producer process feeding it through real shared memory,
// and the files they leave. One demo run (and one reference render) serves
// every test below, so they run in one process, in order.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/morton.h"
#include "render/reference_exr.h"
#include "statistical_agreement.h"
#include "support/child_process.h"
#include "image/owned_image.h"
#include "support/unique_object_name.h"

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

// A PNG as stored: 8-bit samples, top row first, and its colour chunks,
// through libpng's own reader with no transformation.
struct StoredPng {
    bool ok = false;
    std::string error;
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0;
    bool srgb = false;                  // an sRGB chunk
    std::optional<std::int32_t> gamma;  // a gAMA chunk, in 1 / 100000
    std::vector<unsigned char> samples;
};

void OnPngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Everything libpng may jump out of, with nothing of its own that changes
// after setjmp: what it fills lives in the caller.
bool DecodePng(png_structp png, png_infop info, FILE* file, StoredPng* result, std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    result->width = png_get_image_width(png, info);
    result->height = png_get_image_height(png, info);
    result->bitDepth = png_get_bit_depth(png, info);
    int intent = 0;
    result->srgb = png_get_sRGB(png, info, &intent) != 0;
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) result->gamma = gamma;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    result->samples.resize(rowBytes * result->height);
    for (std::uint32_t y = 0; y < result->height; ++y) rows->push_back(result->samples.data() + y * rowBytes);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

StoredPng ReadStoredPng(const fs::path& path) {
    StoredPng result;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
    if (!file) {
        result.error = "cannot open " + path.string();
        return result;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result.error, OnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    result.ok = DecodePng(png, info, file.get(), &result, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}


// The demo's own options come after these.
std::vector<std::string> JavaArguments() {
    return {"-Dorvane.ab.cacheDir=" ORVANE_NATIVE_CACHE_DIR, "-cp", ORVANE_DEMO_CLASSPATH, "OrvaneDemo"};
}

Outcome RunDemo(const fs::path& out, std::int32_t size, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = JavaArguments();
    const std::vector<std::string> demo = {"--names", orvane::testing::UniqueObjectName("demo"),
                                           "--producer", ORVANE_PRODUCER_PATH,
                                           "--abdump", ORVANE_ABDUMP_PATH, "--width", std::to_string(size),
                                           "--height", std::to_string(size), "--seed", "5", "--threads", "2",
                                           "--out-dir", out.string(), "--trace-unions", (out / "trace.txt").string()};
    arguments.insert(arguments.end(), demo.begin(), demo.end());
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

TEST_F(EndToEnd, BmpIsABottomUpPictureOfTheRightSize) {
    const auto bmp = ReadBytes(*out_ / "render.bmp");
    ASSERT_EQ(bmp.size(), 54u + kSize * kSize * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Little32(bmp, 2), bmp.size());
    EXPECT_EQ(Little32(bmp, 10), 54u);
    EXPECT_EQ(Little32(bmp, 18), static_cast<std::uint32_t>(kSize));
    EXPECT_EQ(Little32(bmp, 22), static_cast<std::uint32_t>(kSize));  // positive: bottom-up
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
}

// The sRGB curve as its definition gives it, with the exports' rule for
// values that are not colours (negative, NaN, 1.0 and more: full brightness).
std::uint8_t SrgbByte(float c) {
    double v = 1.0;
    if (!(std::isnan(c) || c < 0.0f || c >= 1.0f))
        v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(static_cast<double>(c), 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::floor(v * 255.0 + 0.5));
}

TEST_F(EndToEnd, PngIsTheRenderInSrgbTaggedSoExactlyAsAbdumpMakesIt) {
    const StoredPng png = ReadStoredPng(*out_ / "render.png");
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_EQ(png.width, static_cast<std::uint32_t>(kSize));
    ASSERT_EQ(png.height, static_cast<std::uint32_t>(kSize));
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_TRUE(png.srgb) << "the PNG says it holds sRGB";
    // Every byte from the dump's colour through the sRGB curve; the PNG's
    // top row is picture row H - 1. No tolerance.
    const image::ImageZ& a = Accumulated();
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_EQ(png.samples[(static_cast<std::size_t>(kSize - 1 - y) * kSize + x) * 3 + c],
                          SrgbByte(a.color[image::MortonIndex(x, y, kSize)][c]))
                    << "pixel " << x << ", " << y << " channel " << c;
}

TEST_F(EndToEnd, GammaPngOfTheDumpHoldsTheBmpsBytes) {
    // abdump's gamma 2.2 export of the demo's dump is the library's BMP
    // conversion, byte for byte: one conversion, not two alike.
    const fs::path gamma = *out_ / "gamma.png";
    const Outcome run =
        RunToEnd(ORVANE_ABDUMP_PATH,
                 {"export", (*out_ / "render.dump").string(), gamma.string(), "--transfer", "gamma2.2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const StoredPng png = ReadStoredPng(gamma);
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_TRUE(png.gamma.has_value());
    EXPECT_EQ(*png.gamma, 45455);
    const auto bmp = ReadBytes(*out_ / "render.bmp");
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(png.samples[(static_cast<std::size_t>(kSize - 1 - y) * kSize + x) * 3 + c],
                          bmp[54 + (static_cast<std::size_t>(y) * kSize + x) * 3 + (2 - c)])
                    << "pixel " << x << ", " << y << " channel " << c;
}

// The maps are abdump's design: a 16 x 16 cell per tile, and under them a
// legend no narrower than abdump's minimum; the overlay is the map over the
// render.
TEST_F(EndToEnd, HeatmapsAndOverlayCarryALegendUnderTheMap) {
    for (const char* name : {"heatmap.png", "samples.png", "overlay.png"}) {
        const StoredPng map = ReadStoredPng(*out_ / name);
        ASSERT_TRUE(map.ok) << name << ": " << map.error;
        EXPECT_EQ(map.width, 360u) << name;
        EXPECT_GT(map.height, static_cast<std::uint32_t>(kSize) + 40) << name;
        EXPECT_TRUE(map.srgb) << name;
    }
    EXPECT_NE(demo_->output.find("overlay.png"), std::string::npos) << demo_->output;
}

TEST(DemoCommandLine, HelpAndVersionGoToStandardOutputAndExitWithZero) {
    std::vector<std::string> help = JavaArguments();
    help.push_back("--help");
    const Outcome helped = RunToEnd(ORVANE_DEMO_JAVA, help);
    EXPECT_EQ(helped.exitCode, 0);
    EXPECT_NE(helped.output.find("usage: OrvaneDemo"), std::string::npos) << helped.output;
    EXPECT_NE(helped.output.find("--abdump"), std::string::npos) << helped.output;

    std::vector<std::string> version = JavaArguments();
    version.push_back("--version");
    const Outcome versioned = RunToEnd(ORVANE_DEMO_JAVA, version);
    EXPECT_EQ(versioned.exitCode, 0);
    EXPECT_EQ(versioned.output, "orvane-demo " ORVANE_PROJECT_VERSION "\n");

    // Unknown options, and evaluation parameters abdump merge refuses too.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--no-such-option"}, {"--threshold", "-1"}, {"--threshold", "NaN"},
          {"--min-samples", "0"}, {"--min-samples", "300", "--max-samples", "200"}}) {
        std::vector<std::string> wrong = JavaArguments();
        wrong.insert(wrong.end(), {"--producer", ORVANE_PRODUCER_PATH});
        wrong.insert(wrong.end(), bad.begin(), bad.end());
        EXPECT_EQ(RunToEnd(ORVANE_DEMO_JAVA, wrong).exitCode, 1) << bad[0];
    }
}

// The programs the demo runs say the same, in the same way.
TEST(DemoCommandLine, TheProgramsItRunsAnswerHelpAndVersionAlike) {
    for (const auto& [program, name] : {std::pair{ORVANE_PRODUCER_PATH, "orvane-producer"},
                                        std::pair{ORVANE_ABDUMP_PATH, "abdump"}}) {
        const Outcome helped = RunToEnd(program, {"--help"});
        EXPECT_EQ(helped.exitCode, 0) << name;
        EXPECT_NE(helped.output.find("--help"), std::string::npos) << name << ": " << helped.output;
        const Outcome versioned = RunToEnd(program, {"--version"});
        EXPECT_EQ(versioned.exitCode, 0) << name;
        EXPECT_EQ(versioned.output, std::string(name) + " " ORVANE_PROJECT_VERSION "\n");
    }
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
