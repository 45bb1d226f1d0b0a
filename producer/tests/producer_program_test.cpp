// The orvane-producer program as a process of its own, against a Java side
// played in this test with the library's union.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "java_side_connection.h"
#include "support/child_process.h"

namespace orvane::producer {
namespace {

using namespace std::chrono_literals;
using testing::JavaSideConnection;
using testing::UniqueObjectName;

// Runs the producer executable as a child process on shared images this test created, and checks
// its exit code and reported samples against what reached those images. RunProducer reads the
// child's output to its end, then collects the exit code. Where batches are to be consumed, a
// second thread must already be folding B into A, because RunProducer blocks until the child is
// done.
struct ProducerRun {
    int exitCode = -1;
    std::map<std::int32_t, std::int64_t> delivered;  // from the "delivered <tile> <samples>" lines
    std::string output;
};

// The extra options follow the common ones. If the child cannot start, exitCode keeps its -1,
// which no test expects, and output holds the reason.
ProducerRun RunProducer(const ImageNames& names, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--mapping-a", names.mappingA, "--mapping-b", names.mappingB,
                                          "--mutex-b",   names.mutexB,   "--threads",   "2"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    orvane::testing::ChildProcess producer(ORVANE_PRODUCER_PATH, arguments);
    ProducerRun run;
    if (!producer.Started()) {
        run.output = producer.Error();
        return run;
    }
    while (auto line = producer.ReadLine()) {
        run.output += *line + "\n";
        std::istringstream words(*line);
        std::string word;
        std::int32_t tile = 0;
        std::int64_t samples = 0;
        // A later line for the same tile replaces the earlier count, so the map ends with the last
        // figure reported. Lines of another form are kept in output only.
        if (words >> word >> tile >> samples && word == "delivered") run.delivered[tile] = samples;
    }
    run.exitCode = producer.Wait();
    return run;
}

TEST(ProducerProgram, DeliversExactlyTheBatchesItReportsUpToItsLimit) {
    JavaSideConnection java(64, 32);  // eight tiles
    ASSERT_TRUE(java.Created());
    std::atomic<bool> done{false};
    std::atomic<int> folded{0};
    // Folds concurrently with the producer, which can publish a batch only once B has been emptied
    // of the one before.
    std::jthread javaSide([&] {
        while (!done) {
            if (java.FoldIfFull()) ++folded;
            std::this_thread::sleep_for(1ms);
        }
    });

    const ProducerRun run = RunProducer(java.Names(), {"--samples-per-batch", "4", "--max-batches", "5"});
    // The producer ends once its fifth batch is published; the Java side
    // folds it shortly after.
    for (int wait = 0; wait < 5'000 && folded < 5; ++wait) std::this_thread::sleep_for(1ms);
    // Must come before any ASSERT: a return with done still false would leave the jthread's
    // destructor joining an endless loop. The join also ends the access to A before it is read
    // below.
    done = true;
    javaSide.join();

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(folded, 5);
    ASSERT_EQ(run.delivered.size(), 8u) << run.output;
    for (std::int32_t t = 0; t < 8; ++t) {
        // Five batches of 4 samples, each covering all eight tiles, make 20 per tile, far below
        // FoldIfFull's minimum of 1,000, so no tile finishes early.
        EXPECT_EQ(run.delivered.at(t), 20) << "tile " << t;
        EXPECT_EQ(java.A().tiles[t].samples, 20) << "tile " << t;
    }
}

TEST(ProducerProgram, EndsAtOnceWhenTheAccumulationIsComplete) {
    JavaSideConnection java(32, 16);
    ASSERT_TRUE(java.Created());
    // The finished state is written straight into A before the producer starts, so no folding
    // thread is needed.
    java.A().header->progress = 1.0f;
    for (std::int32_t t = 0; t < java.A().tileCount; ++t) java.A().tiles[t].finished = -1;

    const ProducerRun run = RunProducer(java.Names(), {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Passes whether the producer prints zero counts or no such lines at all; the isEmpty check
    // then shows that B received nothing.
    for (const auto& [tile, samples] : run.delivered) EXPECT_EQ(samples, 0) << "tile " << tile;
    EXPECT_EQ(java.B().header->isEmpty, 1);
}

// The codes tell the stages apart: 1 for arguments, 2 for attaching to the images, 3 for a
// delivery that fails.
TEST(ProducerProgram, FailsWithItsOwnExitCodeOnBadArgumentsMissingImagesOrNoConsumer) {
    struct Case {
        const char* name;
        bool spoilNames;
        std::vector<std::string> extra;
        int exitCode;
    };
    const Case cases[] = {
        {"UnknownOption", false, {"--frobnicate"}, 1},
        {"WidthNotAMultipleOf16", false, {"--width", "24"}, 1},
        {"NoSamplesPerBatch", false, {"--samples-per-batch", "0"}, 1},
        {"NoSuchImages", true, {}, 2},
        {"DimensionsOtherThanAsked", false, {"--width", "64"}, 2},
        // Nobody folds: the second batch waits in vain.
        {"NeverConsumed", false, {"--consumption-timeout-ms", "200"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh images for each case, since NeverConsumed leaves an unfolded batch in B.
        JavaSideConnection java(32, 16);
        ASSERT_TRUE(java.Created());
        ImageNames names = java.Names();
        // Only B's mapping name is replaced; A and the mutex still exist, so one absent object
        // must be enough for exit code 2.
        if (c.spoilNames) names.mappingB = UniqueObjectName("absent");
        const ProducerRun run = RunProducer(names, c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    }
}

}  // namespace
}  // namespace orvane::producer
