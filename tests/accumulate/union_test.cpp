// Folding a batch of image B into image A.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "accumulate/tile_eval.h"
#include "accumulate/union.h"
#include "accumulate/union_single_pass.h"
#include "image/owned_image.h"

namespace orvane::accumulate {
namespace {

using image::ImageZ;
using image::TileRecord;

// Checks the tile-wise merge of B into A, the test for whether one pass can do it, and the full
// union that merges, evaluates and empties B. Tests build small owned images, fill whole tiles
// with one value and edit records whose four fields are index, finished word, samples and error. A
// record's index, not its slot, selects the tile. Expected values are mostly exact binary
// fractions, so equality is strict, and Bits tightens it further where the bit pattern itself
// matters.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A tile is 256 consecutive elements, so tile 2 covers 512 to 767. The start is computed in 64
// bits before multiplying.
void FillTile(ImageZ& image, std::int32_t tile, float color, float moment) {
    for (std::int64_t p = std::int64_t{tile} * 256; p < std::int64_t{tile} * 256 + 256; ++p) {
        // The four components get different values, so a merge that swapped or skipped one would
        // show.
        image.color[p] = {color, color * 0.5f, color * 0.25f, color * 2.0f};
        image.secondMoment[p] = moment;
    }
}

// Four tiles, 32 x 32: enough for order, duplicates and the index.
struct Pair {
    image::OwnedImage a{32, 32};
    image::OwnedImage b{32, 32};
    // Hands out the base type the merge functions take, while the member itself stays available
    // for bytes().
    ImageZ& A() { return a; }
    ImageZ& B() { return b; }
};

// With 10 samples against 30, red becomes 2.5, component 3 becomes 5 and the second moment 7, each
// exactly representable.
TEST(MergeTiles, WeightsBySampleCount) {
    Pair pair;
    FillTile(pair.A(), 2, 1.0f, 4.0f);
    FillTile(pair.B(), 2, 3.0f, 8.0f);
    pair.A().tiles[2] = {2, 0, 10, 100.0f};
    // The record sits in slot 0 but names tile 2, so the result has to land at the named tile.
    pair.B().tiles[0] = {2, 0, 30, 100.0f};

    MergeTiles(pair.A(), pair.B());

    // wA = 10 / 40 = 0.25 and wB = 30 / 40 = 0.75, both exact.
    const float red = 0.25f * 1.0f + 0.75f * 3.0f;
    for (std::int64_t p = 512; p < 768; ++p) {
        ASSERT_EQ(pair.A().color[p][0], red);
        ASSERT_EQ(pair.A().color[p][3], 0.25f * 2.0f + 0.75f * 6.0f);  // component 3 is merged too
        ASSERT_EQ(pair.A().secondMoment[p], 0.75f * 8.0f + 0.25f * 4.0f);
    }
    EXPECT_EQ(pair.A().tiles[2].index, 2);
    EXPECT_EQ(pair.A().tiles[2].samples, 40);
    EXPECT_EQ(pair.A().tiles[2].error, 100.0f);  // left for the evaluation
}

// Finished words 0 and -1 combine to -1 even though B's record brings no samples, while A's pixels
// and its count of 12 stay.
TEST(MergeTiles, CombinesFinishedWordsAndKeepsValuesForARecordWithoutSamples) {
    Pair pair;
    FillTile(pair.A(), 0, 0.7f, 0.6f);
    FillTile(pair.B(), 0, 5.0f, 9.0f);  // finite values that must not leak in
    pair.A().tiles[0] = {0, 0, 12, 3.0f};
    pair.B().tiles[0] = {0, -1, 0, 100.0f};

    // The snapshot is taken after A is set up and before the merge. The comparison skips the 16
    // header bytes and spans 1024 pixels of 16 color bytes and 4 moment bytes.
    const std::vector<std::byte> before(pair.a.bytes().begin(), pair.a.bytes().end());
    MergeTiles(pair.A(), pair.B());

    EXPECT_EQ(pair.A().color[0][0], 0.7f);
    EXPECT_EQ(pair.A().secondMoment[255], 0.6f);
    EXPECT_EQ(pair.A().tiles[0].samples, 12);
    EXPECT_EQ(pair.A().tiles[0].finished, -1);
    // Pixels of every tile are bit for bit as before.
    EXPECT_EQ(std::memcmp(before.data() + 16, pair.a.bytes().data() + 16, 1024 * 20), 0);
}

TEST(MergeTiles, LeavesTileValuesAloneWhenNeitherSideHasSamples) {
    Pair pair;
    FillTile(pair.A(), 0, 0.7f, 0.6f);
    // The record sits in slot 1 yet names tile 0, so its finished word 4 must arrive in A's record
    // 0.
    pair.B().tiles[1] = {0, 4, 0, 100.0f};  // record with index 0 and no samples
    MergeTiles(pair.A(), pair.B());
    // Weights would be 0 / 0; A keeps numbers, and the record is still written.
    EXPECT_EQ(pair.A().color[17][0], 0.7f);
    EXPECT_EQ(pair.A().tiles[0].samples, 0);
    EXPECT_EQ(pair.A().tiles[0].finished, 4);
    EXPECT_EQ(pair.A().tiles[0].index, 0);
}

// A's tile 3 has no samples, so B's weight is 5 / 5 = 1 and its 2.0 arrives unchanged. Tile 0 of A
// stays at zero, because no record with samples names it.
TEST(MergeTiles, ReadsBsPixelsAtTheTileTheRecordNames) {
    Pair pair;
    FillTile(pair.B(), 3, 2.0f, 4.0f);
    FillTile(pair.B(), 0, 9.0f, 9.0f);  // would show if record 0's own tile were read
    pair.B().tiles[0] = {3, 0, 5, 100.0f};
    pair.B().tiles[3] = {1, 0, 0, 100.0f};  // an untouched-looking record
    MergeTiles(pair.A(), pair.B());
    EXPECT_EQ(pair.A().color[3 * 256][0], 2.0f);
    EXPECT_EQ(pair.A().tiles[3].samples, 5);
    EXPECT_EQ(pair.A().color[0][0], 0.0f);
}

// The folds give 2.5 and then 3.25. One delivery of 24 samples gives the same: (8 * 1 + 24 * 4) /
// 32 = 3.25.
TEST(MergeTiles, FoldsATileNamedTwiceAsOneDeliveryOfTheSummedSamples) {
    Pair pair;
    FillTile(pair.A(), 1, 1.0f, 1.0f);
    FillTile(pair.B(), 1, 4.0f, 16.0f);
    pair.A().tiles[1] = {1, 0, 8, 100.0f};
    pair.B().tiles[0] = {1, 0, 8, 100.0f};
    pair.B().tiles[2] = {1, 0, 16, 100.0f};

    MergeTiles(pair.A(), pair.B());

    // First fold: 8 + 8, weights 1/2; second: 16 + 16, weights 1/2 again.
    const float once = 0.5f * 1.0f + 0.5f * 4.0f;
    EXPECT_EQ(pair.A().color[256][0], 0.5f * once + 0.5f * 4.0f);
    EXPECT_EQ(pair.A().tiles[1].samples, 32);
}

// Each tile is named exactly once per batch, so it is folded once and no rounding depends on the
// order of the records.
TEST(MergeTiles, GivesTheSameResultForRecordsInAnyOrder) {
    Pair forward, reverse;
    for (Pair* pair : {&forward, &reverse}) {
        for (std::int32_t t = 0; t < 4; ++t) {
            // Values such as 0.1 and weights such as 3 / 10 are inexact in binary, so a different
            // sequence of operations could change the last bits.
            FillTile(pair->A(), t, 0.1f * static_cast<float>(t + 1), 0.3f);
            FillTile(pair->B(), t, 0.7f / static_cast<float>(t + 1), 0.9f);
            pair->A().tiles[t] = {t, 0, 3 + t, 100.0f};
        }
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        forward.B().tiles[i] = {i, 0, 7 * (i + 1), 100.0f};
        // Only the records are reversed; B's pixels stay at their tiles in both batches. Slot 3
        // here names tile 0, slot 0 names tile 3.
        reverse.B().tiles[3 - i] = {i, 0, 7 * (i + 1), 100.0f};
    }
    MergeTiles(forward.A(), forward.B());
    MergeTiles(reverse.A(), reverse.B());
    EXPECT_EQ(std::memcmp(forward.a.bytes().data(), reverse.a.bytes().data(), forward.a.bytes().size()), 0);
}

TEST(MergeTiles, SkipsRecordsNamingNoTileOfTheImage) {
    // Index 4 is the first past the four tiles, and the extremes would overflow a 32-bit index *
    // 256.
    for (const std::int32_t index : {-1, 4, 1 << 20, INT32_MIN, INT32_MAX}) {
        Pair pair;
        FillTile(pair.B(), 0, 1.0f, 1.0f);
        // The finished word -1 and the 5 samples would both alter A if the record were applied
        // anywhere.
        pair.B().tiles[0] = {index, -1, 5, 100.0f};
        const std::vector<std::byte> before(pair.a.bytes().begin(), pair.a.bytes().end());
        MergeTiles(pair.A(), pair.B());
        EXPECT_EQ(std::memcmp(before.data(), pair.a.bytes().data(), before.size()), 0) << index;
    }
}

// A has four tiles and B one. An index must be valid in both images, since B's 256 pixels end long
// before tile 3 would start at element 768.
TEST(MergeTiles, StaysInsideTheSmallerImageWhenDimensionsDiffer) {
    image::OwnedImage a(32, 32), b(16, 16);
    b.tiles[0] = {3, 0, 5, 100.0f};  // tile 3 exists in A but not in B
    FillTile(b, 0, 1.0f, 1.0f);
    MergeTiles(a, b);
    EXPECT_EQ(a.tiles[3].samples, 0);
    // The same record now names a tile both images have, which shows that the earlier skip came
    // from the index alone.
    b.tiles[0] = {0, 0, 5, 100.0f};
    MergeTiles(a, b);
    EXPECT_EQ(a.tiles[0].samples, 5);
    EXPECT_EQ(a.color[0][0], 1.0f);
}

// Signed overflow is undefined in C++, so the sum has to be formed in a way that wraps: INT32_MAX
// + 1 gives INT32_MIN.
TEST(MergeTiles, KeepsSampleSumsDefinedWhenTheyOverflow) {
    Pair pair;
    pair.A().tiles[0] = {0, 0, INT32_MAX, 100.0f};
    pair.B().tiles[0] = {0, 0, 1, 100.0f};
    MergeTiles(pair.A(), pair.B());
    EXPECT_EQ(pair.A().tiles[0].samples, INT32_MIN);
}

TEST(PlanSinglePass, AcceptsOnlyBatchesInAscendingTileOrderFollowedByUntouchedRecords) {
    struct Case {
        const char* behaviour;
        // Edits a pair whose B already has records 0 to 3 naming their own tiles with 3 samples
        // each, so a case states only its deviation.
        void (*change)(Pair&);
        bool accepted;
    };
    const Case cases[] = {
        {"EveryRecordNamesItsOwnTile", [](Pair&) {}, true},
        {"AscendingSubsetThenUntouchedRecords",
         [](Pair& p) { p.B().tiles[0] = {1, 0, 3, 100.0f}, p.B().tiles[1] = {3, 0, 3, 100.0f},
                       p.B().tiles[2] = {0, -1, 0, 100.0f}, p.B().tiles[3] = {0, 0, 0, 7.0f}; }, true},
        {"RecordsAsClearLeftThem", [](Pair& p) { p.B().Clear(); }, true},
        {"TileNamedTwice", [](Pair& p) { p.B().tiles[2].index = 1; }, false},
        {"DescendingRecords", [](Pair& p) { for (std::int32_t i = 0; i < 4; ++i) p.B().tiles[i].index = 3 - i; }, false},
        {"RecordNamingNoTile", [](Pair& p) { p.B().tiles[3].index = -1; }, false},
        {"SamplesAfterTheUntouchedRecords",
         [](Pair& p) { p.B().tiles[2] = {0, 0, 0, 100.0f}, p.B().tiles[3] = {0, 0, 5, 100.0f}; }, false},
        {"UndeliveredRecordOfANamingALaterTile",
         [](Pair& p) { p.B().tiles[2] = {0, 0, 0, 100.0f}, p.B().tiles[3] = {0, 0, 0, 100.0f};
                       // A's record 2 gets no delivery and names tile 3, which lies ahead of its
                       // own slot; that alone turns an acceptable batch into a refused one.
                       p.A().tiles[2].index = 3; }, false},
        {"UndeliveredRecordOfANamingAnEarlierTileOrNone",
         [](Pair& p) { p.B().tiles[2] = {0, 0, 0, 100.0f}, p.B().tiles[3] = {0, 0, 0, 100.0f};
                       // Neither index points ahead to a tile of the image: 1 lies behind slot 2,
                       // and 99 is past the last tile.
                       p.A().tiles[2].index = 1, p.A().tiles[3].index = 99; }, true},
        {"BsHeaderNamesOtherPixels", [](Pair& p) { p.B().header->height = 16; }, false},
    };
    for (const Case& c : cases) {
        Pair pair;
        // Rebuilt for each case, so one case's edits can't reach the next.
        for (std::int32_t i = 0; i < 4; ++i) pair.B().tiles[i] = {i, 0, 3, 100.0f};
        c.change(pair);
        EXPECT_EQ(PlanSinglePass(pair.A(), pair.B()).has_value(), c.accepted) << c.behaviour;
    }
}

TEST(PlanSinglePass, RefusesImagesThatDifferOrShareMemoryOrAreUnattached) {
    image::OwnedImage a(32, 32), smaller(32, 16);
    // The shared-block case reads these records as B's too. They are in ascending order, so the
    // refusal there is not due to their order.
    for (std::int32_t i = 0; i < 4; ++i) a.tiles[i] = {i, 0, 3, 100.0f};
    EXPECT_FALSE(PlanSinglePass(a, smaller));
    // A second view of the same block: clearing B early would change A.
    ImageZ sameBlock;
    sameBlock.block = a.block;
    sameBlock.capacity = a.capacity;
    // Must succeed, or the view would be unattached and the refusal below would pass for another
    // reason.
    ASSERT_TRUE(sameBlock.BindBlock());
    EXPECT_FALSE(PlanSinglePass(a, sameBlock));
    ImageZ unattached;
    EXPECT_FALSE(PlanSinglePass(a, unattached));
    EXPECT_FALSE(PlanSinglePass(unattached, a));
}

// After 64 of at most 256 samples the progress is 0.25. The second batch brings the tile to 128,
// the minimum, and its zero error lets it finish.
TEST(UnionImages, MergesEvaluatesAndEmptiesB) {
    image::OwnedImage a(16, 16), b(16, 16);
    // The moment 0.25 is 0.5 squared, so there is no spread and the error comes out as exactly 0.
    FillTile(b, 0, 0.5f, 0.25f);  // a noiseless batch
    b.tiles[0] = {0, 0, 64, 100.0f};
    // Set to 0 so that the later check for 1 proves the union emptied B.
    b.header->isEmpty = 0;

    const float progress = UnionImages(a, b, 0.05f, 128, 256);

    EXPECT_EQ(Bits(progress), Bits(0.25f));
    EXPECT_EQ(Bits(a.header->progress), Bits(0.25f));
    EXPECT_EQ(a.tiles[0].samples, 64);
    EXPECT_EQ(a.tiles[0].error, 0.0f);
    EXPECT_EQ(a.tiles[0].finished, 0);
    EXPECT_EQ(b.header->isEmpty, 1);
    EXPECT_EQ(b.tiles[0].samples, 0);
    EXPECT_EQ(b.color[0][0], 0.0f);

    // The next batch reaches the minimum: the quiet tile finishes.
    b.tiles[0] = {0, 0, 64, 100.0f};
    // The first union zeroed B's pixels, so they need filling again. The isEmpty word is still 1
    // here, and the merge is expected to go ahead regardless.
    FillTile(b, 0, 0.5f, 0.25f);
    // A finished tile counts as complete, so progress is 1 and not 128 / 256 = 0.5.
    EXPECT_EQ(UnionImages(a, b, 0.05f, 128, 256), 1.0f);
    EXPECT_EQ(a.tiles[0].finished, -1);
}

TEST(UnionImages, DoesNothingWithAnUnattachedImage) {
    image::OwnedImage a(16, 16);
    image::ImageZ unattached;
    a.tiles[0] = {0, 0, 5, 1.0f};
    // The unattached image is tried on both sides, since either one could be dereferenced.
    MergeTiles(a, unattached);
    MergeTiles(unattached, a);
    EXPECT_EQ(a.tiles[0].samples, 5);
    EXPECT_EQ(EvaluateTiles(unattached, 0.05f, 1, 2), 0.0f);
}

}  // namespace
}  // namespace orvane::accumulate
