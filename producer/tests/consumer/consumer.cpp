// A renderer's first use of the producer library: the version, the tile
// layout, a batch made from samples, and an attach that finds no Java side.
#include <orvane/producer/producer.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace op = orvane::producer;

namespace {

int failures = 0;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "consumer: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    Check(std::strcmp(op::LibraryVersion(), ORVANE_PRODUCER_VERSION_STRING) == 0,
          "the library's version is not the headers'");

    const op::TileArea area = op::TileAreaOf(5, 64, 32, op::RowOrder::top_down);
    Check(area.x == 16 && area.row == 0, "tile 5 of 64 x 32 is not at (16, row 0) top-down");

    // One sample per pixel, all 0.5: the means are 0.5 and the moments 0.25.
    std::vector<float> samples(32 * 16 * 4, 0.5f);
    op::SampleLayout layout;
    layout.rows = op::RowOrder::top_down;
    const auto batch = op::ReduceImageSamples(samples.data(), samples.size(), 32, 16, layout, op::AllTiles(32, 16));
    Check(batch.has_value() && batch->tiles.size() == 2 && batch->tiles[1].color[7][2] == 0.5f &&
              batch->tiles[1].secondMoment[255] == 0.25f,
          "the batch from samples is not as expected");

    op::ImageNames names;
    names.mappingA = "orvane-consumer-test-no-such-image";
    names.mappingB = "orvane-consumer-test-no-such-image-B";
    names.mutexB = "orvane-consumer-test-no-such-image-B.lock";
    const auto attached = op::SharedImages::Attach(names);
    Check(!attached && attached.error() == op::Failure::image_a_unavailable,
          "attaching to images nobody created did not fail as image A missing");
    if (!attached) std::printf("attach: %s\n", std::string(op::Describe(attached.error())).c_str());

    Check(op::JavaNameBytes(u"\U0001F600") == "\xED\xA0\xBD\xED\xB8\x80", "the Java name bytes are wrong");
    std::printf("producer library %s: %s\n", op::LibraryVersion(), failures == 0 ? "as expected" : "FAILED");
    return failures == 0 ? 0 : 1;
}
