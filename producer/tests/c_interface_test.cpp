// The C interface as a renderer in another language meets it: the shared
// library itself, against real shared images whose Java side is played by
// the library's own union. Every failure has its result code and a message
// naming what was asked.
#include <gtest/gtest.h>

#include <orvane/producer/orvane_producer.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "java_side_connection.h"

namespace orvane::producer {
namespace {

using testing::JavaSideConnection;

// Drives the C functions from end to end on a small picture: attach to images that
// JavaSideConnection provides, reduce samples to batch arrays, deliver them into image B, let the
// Java side fold B into A, then read A and the status back. B holds one batch at a time, so a
// second delivery has to wait until FoldIfFull has emptied it. Many refused calls are rows of one
// table, which a parameterised test runs against a live handle, comparing result code and message.
// LastMessage is read right after the call it belongs to, since a successful delivery leaves it
// empty.
constexpr std::int32_t kWidth = 64, kHeight = 32;  // 4 x 2 tiles

std::string LastMessage() { return orvane_producer_last_error_message(); }

// A handle on the stand-in's images, detached at the end of the test.
struct Attached {
    // The Java side must be declared before this object: locals are destroyed in reverse order, so
    // the handle is then detached while the images still exist.
    explicit Attached(JavaSideConnection& java) {
        const ImageNames& names = java.Names();
        // Null for image A's mutex is accepted; a failing attach then shows the name mutexA_unused
        // in its message.
        result = orvane_producer_attach(names.mappingA.c_str(), nullptr, names.mappingB.c_str(),
                                        names.mutexB.c_str(), 0, &handle);
    }
    // Runs whatever the result was; after a failed attach it passes on a null handle.
    ~Attached() { orvane_producer_detach(handle); }
    orvane_producer_result result;
    orvane_producer* handle = nullptr;
};

// The samples of a whole picture, rows top-down, two samples of four
// channels per pixel, each value telling pixel, sample and channel apart.
std::vector<float> PictureSamples() {
    std::vector<float> samples;
    // All samples of a pixel stay together, as the pixel-major layout of the first test declares.
    // Row 16, x 17, sample 1, channel 2 gives 16017 + 0.25 + 0.125 = 16017.375. The steps are
    // binary fractions, so float holds each value exactly and the test can compare without a
    // tolerance.
    for (std::int32_t row = 0; row < kHeight; ++row)
        for (std::int32_t x = 0; x < kWidth; ++x)
            for (int s = 0; s < 2; ++s)
                for (int k = 0; k < 4; ++k)
                    samples.push_back(static_cast<float>(row * 1000 + x) + 0.25f * static_cast<float>(s) +
                                      0.0625f * static_cast<float>(k));
    return samples;
}

TEST(CInterface, AttachesReducesDeliversAndReadsTheFoldedResultFromA) {
    JavaSideConnection java(kWidth, kHeight);
    Attached producer(java);
    ASSERT_EQ(producer.result, ORVANE_PRODUCER_OK) << LastMessage();
    std::int32_t width = 0, height = 0, tileCount = 0;
    ASSERT_EQ(orvane_producer_dimensions(producer.handle, &width, &height, &tileCount), ORVANE_PRODUCER_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(tileCount, 8);

    const std::vector<float> samples = PictureSamples();
    const orvane_producer_sample_layout layout{2, 4, ORVANE_PRODUCER_PIXEL_MAJOR, ORVANE_PRODUCER_ROWS_TOP_DOWN};
    // Not in ascending order, so the arrays have to follow this list: tile 6 owns the first 1024
    // floats of color and tile 1 the next 1024.
    const std::int32_t tiles[] = {6, 1};
    // A tile has 16 x 16 = 256 pixels, each with four color floats and one moment.
    std::vector<float> color(2 * 1024), moment(2 * 256);
    ASSERT_EQ(orvane_producer_reduce_samples(samples.data(), samples.size(), kWidth, kHeight, &layout, tiles, 2,
                                             color.data(), moment.data()),
              ORVANE_PRODUCER_OK)
        << LastMessage();

    const orvane_producer_batch batch{2, 2, tiles, color.data(), moment.data()};
    orvane_producer_receipt receipt{};
    // Starts at 7, neither 0 nor 1, so that a flag the call fails to write shows up.
    std::uint8_t delivered[2] = {7, 7};
    // Null limits are accepted here, while a null batch is refused.
    ASSERT_EQ(orvane_producer_deliver(producer.handle, &batch, nullptr, &receipt, delivered), ORVANE_PRODUCER_OK)
        << LastMessage();
    EXPECT_EQ(receipt.delivered_count, 2);
    EXPECT_EQ(receipt.dropped_count, 0);
    EXPECT_EQ(receipt.recovered_abandoned_lock, 0);
    EXPECT_EQ(delivered[0], 1);
    EXPECT_EQ(delivered[1], 1);
    EXPECT_EQ(LastMessage(), "");

    ASSERT_TRUE(java.FoldIfFull());
    // A was empty, so the fold leaves exactly the batch's means in A. Tile 1
    // of a 64 x 32 picture holds x 16 .. 31 of the bottom rows, which the
    // top-down buffer has as rows 16 .. 31.
    image::ImageZ& a = java.A();
    EXPECT_EQ(a.tiles[1].samples, 2);
    EXPECT_EQ(a.tiles[6].samples, 2);
    for (std::int32_t tile : {1, 6}) {
        std::int32_t x0 = 0, row0 = 0;
        // Tile numbers count from the bottom left but these rows count from the top: tile 1 starts
        // at x 16, row 16, and tile 6 at x 32, row 0.
        ASSERT_EQ(orvane_producer_tile_area(tile, kWidth, kHeight, ORVANE_PRODUCER_ROWS_TOP_DOWN, &x0, &row0),
                  ORVANE_PRODUCER_OK);
        for (std::int32_t row = row0; row < row0 + 16; ++row)
            for (std::int32_t x = x0; x < x0 + 16; ++x) {
                std::int32_t at = -1, element = -1;
                // Going back from pixel to tile makes both layout functions agree on all 256
                // pixels. The element has to come from the library, because a tile's pixels are
                // not stored in plain row order.
                ASSERT_EQ(orvane_producer_tile_at(x, row, kWidth, kHeight, ORVANE_PRODUCER_ROWS_TOP_DOWN, &at, &element),
                          ORVANE_PRODUCER_OK);
                ASSERT_EQ(at, tile);
                // Tiles lie back to back in A, 256 elements each, so element 11 of tile 1 is at
                // 267.
                const std::size_t e = static_cast<std::size_t>(tile) * 256 + static_cast<std::size_t>(element);
                const double base = row * 1000.0 + x;
                for (int k = 0; k < 4; ++k) {
                    // The mean of the two samples, rounded once to float.
                    const auto expected = static_cast<float>((2 * (base + 0.0625 * k) + 0.25) / 2);
                    ASSERT_EQ(a.color[e][static_cast<std::size_t>(k)], expected) << "tile " << tile << " x " << x;
                }
                // The moment comes from the brightest of the first three channels, here channel 2.
                // Channel 3 is larger still by 0.0625 but does not enter.
                const double brightest0 = base + 0.0625 * 2, brightest1 = brightest0 + 0.25;
                // The squares are formed in double, where the product of two floats is exact, and
                // only their mean is rounded to float. Rounding earlier could miss the exact
                // comparison below.
                const auto expectedMoment = static_cast<float>(
                    (static_cast<double>(static_cast<float>(brightest0)) * static_cast<float>(brightest0) +
                     static_cast<double>(static_cast<float>(brightest1)) * static_cast<float>(brightest1)) / 2);
                ASSERT_EQ(a.secondMoment[e], expectedMoment) << "tile " << tile << " x " << x;
            }
    }

    orvane_producer_status status{};
    std::vector<std::uint8_t> finished(8, 7);
    ASSERT_EQ(orvane_producer_read_status(producer.handle, &status, finished.data(), finished.size()),
              ORVANE_PRODUCER_OK);
    EXPECT_EQ(status.tile_count, 8);
    EXPECT_EQ(status.finished_count, 0);
    for (std::uint8_t f : finished) EXPECT_EQ(f, 0);
}

TEST(CInterface, LeavesOutTilesThatAMarksFinished) {
    JavaSideConnection java(kWidth, kHeight);
    Attached producer(java);
    ASSERT_EQ(producer.result, ORVANE_PRODUCER_OK) << LastMessage();
    // Plays a Java side that has finished tile 3, one of eight tiles, hence the progress of 0.125.
    // Both values must be in A before the delivery, which drops the tile and returns the progress
    // in its receipt.
    java.A().tiles[3] = {3, image::kTileFinished, 64, 1.0f};
    java.A().header->progress = 0.125f;

    const std::int32_t tiles[] = {2, 3, 4};
    const std::vector<float> color(3 * 1024, 0.5f), moment(3 * 256, 0.25f);
    const orvane_producer_batch batch{1, 3, tiles, color.data(), moment.data()};
    orvane_producer_receipt receipt{};
    std::uint8_t delivered[3] = {};
    ASSERT_EQ(orvane_producer_deliver(producer.handle, &batch, nullptr, &receipt, delivered), ORVANE_PRODUCER_OK)
        << LastMessage();
    EXPECT_EQ(receipt.delivered_count, 2);
    EXPECT_EQ(receipt.dropped_count, 1);
    EXPECT_EQ(receipt.progress, 0.125f);
    // The flags run parallel to the tiles handed over, so 2, 3, 4 give 1, 0, 1.
    EXPECT_EQ(delivered[0], 1);
    EXPECT_EQ(delivered[1], 0);
    EXPECT_EQ(delivered[2], 1);
    // B closes the gap: its slots take only the delivered tiles, so slot 1 holds tile 4 and not
    // the dropped 3.
    EXPECT_EQ(java.B().tiles[0].index, 2);
    EXPECT_EQ(java.B().tiles[1].index, 4);

    orvane_producer_status status{};
    std::vector<std::uint8_t> finished(8);
    ASSERT_EQ(orvane_producer_read_status(producer.handle, &status, finished.data(), finished.size()),
              ORVANE_PRODUCER_OK);
    EXPECT_EQ(status.finished_count, 1);
    EXPECT_EQ(status.progress, 0.125f);
    EXPECT_EQ(finished[3], 1);
}

// One failing call: what it returns and what its message must mention.
struct FailingCall {
    // Also becomes the suffix of the test's name, so it must be unique and consist of letters,
    // digits or underscores, as GoogleTest requires.
    const char* behaviour;
    // A plain function pointer, so the lambdas in the table cannot capture; they work from the
    // handle, file-level constants and their own locals.
    orvane_producer_result (*call)(orvane_producer* handle);
    orvane_producer_result expected;
    const char* mentioned;
    // GoogleTest finds this through argument-dependent lookup; without it, a row would be printed
    // as raw bytes.
    friend void PrintTo(const FailingCall& row, std::ostream* out) { *out << row.behaviour; }
};

// Room for two tiles, the most that a call through Deliver names. A longer tile list needs longer
// arrays, because the batch carries pointers without their lengths.
const std::vector<float> kColors(2 * 1024, 0.5f), kMoments(2 * 256, 0.25f);

orvane_producer_result Deliver(orvane_producer* handle, std::int32_t samples, std::vector<std::int32_t> tiles,
                               const float* color = kColors.data()) {
    // The batch only points at the caller's data; the tiles vector is a parameter and so lives
    // until the delivery has returned.
    const orvane_producer_batch batch{samples, static_cast<std::int32_t>(tiles.size()), tiles.data(), color,
                                      kMoments.data()};
    // Short waits keep the timeout test quick. The second value, 200 ms, bounds the wait for B to
    // be consumed and is quoted in that test's message.
    const orvane_producer_limits limits{100, 200, 1};
    return orvane_producer_deliver(handle, &batch, &limits, nullptr, nullptr);
}

// Each row breaks one rule and keeps the others, so the result can be put down to that rule. The
// first one places valid tile 2 before tile 8, which is outside 0 .. 7: the whole batch must be
// refused, not just its bad tile.
const FailingCall kFailingCalls[] = {
    {"TileOutsideThePicture", [](orvane_producer* h) { return Deliver(h, 1, {2, 8}); },
     ORVANE_PRODUCER_TILE_OUT_OF_RANGE, "names tile 8 of 8"},
    {"TileTwice", [](orvane_producer* h) { return Deliver(h, 1, {5, 5}); }, ORVANE_PRODUCER_TILE_REPEATED,
     "names tile 5 again"},
    {"NoSamples", [](orvane_producer* h) { return Deliver(h, 0, {1}); }, ORVANE_PRODUCER_SAMPLES_NOT_POSITIVE,
     "samples_per_pixel 0"},
    {"NotFinite",
     [](orvane_producer* h) {
         std::vector<float> color(kColors);
         // Index 1000 is channel 0 of pixel 250, inside the 1024 floats of the single tile
         // delivered; a value beyond them would not belong to the batch.
         color[1000] = std::numeric_limits<float>::quiet_NaN();
         return Deliver(h, 1, {1}, color.data());
     },
     ORVANE_PRODUCER_VALUE_NOT_FINITE, "not finite"},
    {"NullBatch", [](orvane_producer* h) { return orvane_producer_deliver(h, nullptr, nullptr, nullptr, nullptr); },
     ORVANE_PRODUCER_INVALID_ARGUMENT, "batch is null"},
    {"NegativeLimit",
     [](orvane_producer* h) {
         const std::int32_t tile = 1;
         const orvane_producer_batch batch{1, 1, &tile, kColors.data(), kMoments.data()};
         const orvane_producer_limits limits{-1, 200, 1};
         return orvane_producer_deliver(h, &batch, &limits, nullptr, nullptr);
     },
     ORVANE_PRODUCER_INVALID_ARGUMENT, "limit is negative"},
    {"FinishedArrayTooSmall",
     [](orvane_producer* h) {
         orvane_producer_status status;
         std::uint8_t finished[7];
         return orvane_producer_read_status(h, &status, finished, sizeof finished);
     },
     ORVANE_PRODUCER_BUFFER_SIZE_WRONG, "7 bytes, 8 needed"},
    {"SamplesOfTheWrongCount",
     [](orvane_producer*) {
         // One float short: 64 x 32 pixels of four channels need 8192.
         const std::vector<float> samples(64 * 32 * 4 - 1);
         const orvane_producer_sample_layout layout{1, 4, ORVANE_PRODUCER_PIXEL_MAJOR, ORVANE_PRODUCER_ROWS_BOTTOM_UP};
         const std::int32_t tile = 0;
         float color[1024], moment[256];
         return orvane_producer_reduce_samples(samples.data(), samples.size(), 64, 32, &layout, &tile, 1, color, moment);
     },
     ORVANE_PRODUCER_BUFFER_SIZE_WRONG, "8191 floats"},
    {"UnknownRowOrder",
     [](orvane_producer*) {
         const std::vector<float> samples(256 * 3);
         // The array fits one sample of three channels, which leaves the row order as the only
         // thing to refuse.
         const orvane_producer_sample_layout layout{1, 3, ORVANE_PRODUCER_PIXEL_MAJOR, 2};
         float color[1024], moment[256];
         return orvane_producer_reduce_tile_samples(samples.data(), samples.size(), &layout, color, moment);
     },
     ORVANE_PRODUCER_LAYOUT_INVALID, "row_order 2"},
    {"FiveChannels",
     [](orvane_producer*) {
         // Sized for five channels, so that the count matches the layout and the channel number
         // itself is refused.
         const std::vector<float> samples(256 * 5);
         const orvane_producer_sample_layout layout{1, 5, ORVANE_PRODUCER_PIXEL_MAJOR, ORVANE_PRODUCER_ROWS_TOP_DOWN};
         float color[1024], moment[256];
         return orvane_producer_reduce_tile_samples(samples.data(), samples.size(), &layout, color, moment);
     },
     ORVANE_PRODUCER_LAYOUT_INVALID, "channels 5"},
    {"PictureNotInTiles",
     [](orvane_producer*) {
         std::int32_t tile;
         // A width of 60 is three tiles and 12 pixels over, so no tile layout exists for it.
         return orvane_producer_tile_at(0, 0, 60, 32, ORVANE_PRODUCER_ROWS_BOTTOM_UP, &tile, nullptr);
     },
     ORVANE_PRODUCER_LAYOUT_INVALID, "60 x 32"},
    {"PixelOutsideThePicture",
     [](orvane_producer*) {
         std::int32_t tile;
         // Columns run from 0 to 63, which makes 64 the first one outside.
         return orvane_producer_tile_at(64, 0, 64, 32, ORVANE_PRODUCER_ROWS_BOTTOM_UP, &tile, nullptr);
     },
     ORVANE_PRODUCER_INVALID_ARGUMENT, "(64, 0)"},
    {"TileAreaOfNoTile",
     [](orvane_producer*) {
         std::int32_t x, row;
         return orvane_producer_tile_area(-1, 64, 32, ORVANE_PRODUCER_ROWS_BOTTOM_UP, &x, &row);
     },
     ORVANE_PRODUCER_TILE_OUT_OF_RANGE, "tile -1 of 8"},
    {"NameNotUtf8",
     [](orvane_producer*) {
         char out[16];
         // C0 80 is how Java's modified UTF-8 writes a zero character. Standard UTF-8 forbids this
         // overlong form, so it is refused as input.
         return orvane_producer_java_name_from_utf8("a\xC0\x80", 3, out, sizeof out, nullptr);
     },
     ORVANE_PRODUCER_NAME_NOT_UTF8, "3 bytes"},
    {"NameBufferTooSmall",
     [](orvane_producer*) {
         char out[6];
         std::size_t needed = 0;
         // The four bytes are one character beyond the 16-bit range. Java's form writes it as two
         // surrogates of three bytes each, and the closing zero makes 7, one more than the buffer
         // holds.
         const auto result = orvane_producer_java_name_from_utf8("\xF0\x9F\x98\x80", 4, out, sizeof out, &needed);
         // A row can only report a result code, so a wrong needed size is turned into a code the
         // row does not expect.
         return needed == 7 ? result : ORVANE_PRODUCER_INTERNAL_ERROR;
     },
     ORVANE_PRODUCER_BUFFER_SIZE_WRONG, "6 bytes given, 7 needed"},
};

class CInterfaceFailure : public ::testing::TestWithParam<FailingCall> {};

TEST_P(CInterfaceFailure, ReturnsItsResultAndSaysWhatWasAsked) {
    JavaSideConnection java(kWidth, kHeight);
    Attached producer(java);
    ASSERT_EQ(producer.result, ORVANE_PRODUCER_OK) << LastMessage();
    const FailingCall& row = GetParam();
    // The message is looked at straight after the call, before another call on the library could
    // replace it.
    EXPECT_EQ(row.call(producer.handle), row.expected) << LastMessage();
    EXPECT_NE(LastMessage().find(row.mentioned), std::string::npos) << LastMessage();
    // Nothing of a refused batch is in B.
    EXPECT_EQ(java.B().header->isEmpty & 1, 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, CInterfaceFailure, ::testing::ValuesIn(kFailingCalls),
                         [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(CInterface, AttachNamesTheImageThatIsMissing) {
    const std::string missing = testing::UniqueObjectName("missing");
    // Starts as a non-null value that is never dereferenced, so the null check below proves that a
    // failing attach writes the handle.
    orvane_producer* handle = reinterpret_cast<orvane_producer*>(1);
    // None of the three names exists, yet the result speaks of A, which fixes the order in which
    // missing images are reported.
    EXPECT_EQ(orvane_producer_attach(missing.c_str(), nullptr, (missing + "B").c_str(), (missing + "L").c_str(), 0,
                                     &handle),
              ORVANE_PRODUCER_IMAGE_A_UNAVAILABLE);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(LastMessage().find("image A cannot be attached"), std::string::npos) << LastMessage();
    EXPECT_NE(LastMessage().find("mapping \"" + missing + "\", mutex \"mutexA_unused\""), std::string::npos)
        << LastMessage();
    // ... and why: the system call that found no such object, with its error.
#ifdef _WIN32
    const std::string notFound = "(error 2))";  // ERROR_FILE_NOT_FOUND
#else
    const std::string notFound = "shm_open: " + std::string{std::strerror(ENOENT)} + " (errno 2))";
#endif
    EXPECT_TRUE(LastMessage().ends_with(notFound)) << LastMessage();

    // The mapping for A is still missing, but the result is now about the argument: arguments are
    // checked before any image is looked up. The next two calls rely on the same order.
    EXPECT_EQ(orvane_producer_attach(missing.c_str(), nullptr, "", "x", 0, &handle), ORVANE_PRODUCER_INVALID_ARGUMENT);
    EXPECT_NE(LastMessage().find("mapping_b \"\""), std::string::npos) << LastMessage();
    EXPECT_EQ(orvane_producer_attach(missing.c_str(), nullptr, "b", "x", -5, &handle), ORVANE_PRODUCER_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_producer_attach(missing.c_str(), nullptr, "b", "x", 0, nullptr), ORVANE_PRODUCER_INVALID_ARGUMENT);
}

TEST(CInterface, WaitsForTheJavaSideAndTimesOutWhenItDoesNotConsume) {
    JavaSideConnection java(kWidth, kHeight);
    Attached producer(java);
    ASSERT_EQ(producer.result, ORVANE_PRODUCER_OK) << LastMessage();
    ASSERT_EQ(Deliver(producer.handle, 1, {1}), ORVANE_PRODUCER_OK) << LastMessage();
    // Nobody folds in this thread, so B stays full until the limit runs out.
    EXPECT_EQ(Deliver(producer.handle, 1, {2}), ORVANE_PRODUCER_CONSUMPTION_TIMED_OUT);
    EXPECT_NE(LastMessage().find("200 ms"), std::string::npos) << LastMessage();
    EXPECT_EQ(java.B().tiles[0].index, 1);  // the first batch, untouched
    ASSERT_TRUE(java.FoldIfFull());
    // The timeout did not spoil the handle: once B is empty, the same tile goes through.
    EXPECT_EQ(Deliver(producer.handle, 1, {2}), ORVANE_PRODUCER_OK) << LastMessage();
}

TEST(CInterface, AStopRequestFromAnotherThreadEndsTheWaitUnderWay) {
    JavaSideConnection java(kWidth, kHeight);
    Attached producer(java);
    ASSERT_EQ(producer.result, ORVANE_PRODUCER_OK) << LastMessage();
    // Fills B, so that the next delivery has something to wait for.
    ASSERT_EQ(Deliver(producer.handle, 1, {1}), ORVANE_PRODUCER_OK) << LastMessage();

    const std::int32_t tile = 2;
    const orvane_producer_batch batch{1, 1, &tile, kColors.data(), kMoments.data()};
    // The consumption limit of 60 s is far beyond the 50 ms before the stop, so the wait cannot
    // end by timing out first.
    const orvane_producer_limits patient{5'000, 60'000, 1};
    // The thread uses the handle by reference and must be joined before the producer is detached.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        orvane_producer_request_stop(producer.handle);
    });
    // EXPECT rather than ASSERT: an early return here would destroy a joinable thread, which
    // terminates the program.
    EXPECT_EQ(orvane_producer_deliver(producer.handle, &batch, &patient, nullptr, nullptr), ORVANE_PRODUCER_STOPPED);
    stopper.join();
    EXPECT_NE(LastMessage().find("stopped on request"), std::string::npos) << LastMessage();
    // Every later wait of the handle ends the same way.
    ASSERT_TRUE(java.FoldIfFull());
    // B is empty by now, so the stop also ends a delivery that would find room at once.
    EXPECT_EQ(orvane_producer_deliver(producer.handle, &batch, &patient, nullptr, nullptr), ORVANE_PRODUCER_STOPPED);
}

TEST(CInterface, GivesEveryResultItsOwnPhraseAndItsVersion) {
    std::vector<std::string> phrases;
    // Relies on the result codes being consecutive from OK to INTERNAL_ERROR. A new code belongs
    // between these two and needs a phrase of its own, or the checks below fail.
    for (int r = ORVANE_PRODUCER_OK; r <= ORVANE_PRODUCER_INTERNAL_ERROR; ++r) {
        const std::string phrase = orvane_producer_result_text(static_cast<orvane_producer_result>(r));
        EXPECT_NE(phrase, "unknown result") << r;
        for (const std::string& other : phrases) EXPECT_NE(phrase, other) << r;
        phrases.push_back(phrase);
    }
    // 99 must stay outside the range of real codes.
    EXPECT_STREQ(orvane_producer_result_text(static_cast<orvane_producer_result>(99)), "unknown result");
    // The macros were compiled into this test, while the functions answer from the loaded library,
    // so a mismatch of header and library shows here.
    EXPECT_EQ(orvane_producer_version_number(), static_cast<std::uint32_t>(ORVANE_PRODUCER_VERSION_NUMBER));
    EXPECT_STREQ(orvane_producer_version_string(), ORVANE_PRODUCER_VERSION_STRING);
}

}  // namespace
}  // namespace orvane::producer
