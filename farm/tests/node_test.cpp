// orvane-node as a farm runs it: the real node program with the real
// producer as its child, shared images between them, dumps, side files and
// ledgers on disk; stopped by its budgets, by SIGTERM and by SIGKILL, and
// rerun on what it left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "farm_files.h"
#include "files/dump_file.h"
#include "program_run.h"
#include "support/temp_dir.h"

namespace orvane::farm::testing {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;

constexpr std::int32_t kSize = 32;  // 4 tiles: small enough for hundreds of batches a second
// A tile has 256 pixels, so 32 by 32 pixels make 4.
constexpr std::int32_t kTiles = kSize * kSize / 256;

// A render that never converges within a test: only budgets and signals end it.
std::vector<std::string> EndlessRender() {
    // The batch size of 8 is what the tests divide by to turn samples per pixel into batches: 40
    // samples are 5 batches.
    return {"--width", std::to_string(kSize), "--height", std::to_string(kSize), "--threshold", "0.0001",
            "--min-samples", "8", "--max-samples", "1000000", "--samples-per-batch", "8", "--farm-seed", "7"};
}

// Takes the first list by value and appends to that copy, so calls can be nested and the caller's
// lists stay unchanged.
std::vector<std::string> Concatenated(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RenderNode : public ::testing::Test {
protected:
    // Every node of a test gets names of its own, under the tag the check
    // for objects left in /dev/shm looks for.
    std::vector<std::string> NodeArguments(std::int32_t node, const fs::path& dump,
                                           const std::vector<std::string>& render = EndlessRender()) {
        // Saving every 0.05 seconds makes a dump appear soon after the start; the tests that wait
        // for the file or for it to grow depend on that.
        return Concatenated(render, {"--node", std::to_string(node), "--dump", dump.string(), "--producer",
                                     ORVANE_PRODUCER_PATH, "--names", NamesFor(dump), "--log-interval", "0.2",
                                     "--save-interval", "0.05"});
    }

    // The names follow from the dump's path. Nodes with different dumps can then run side by side,
    // while a rerun on the same dump, even after a kill, uses the names of the run before it.
    static std::string NamesFor(const fs::path& dump) {
        return "orvane-test-" ORVANE_TEST_NAME_TAG "-node-" + std::to_string(std::hash<std::string>{}(dump.string()));
    }

    // Blocks until the node exits, so with the endless render the arguments need a budget unless
    // the node is expected to refuse them.
    Finished RunNode(const std::vector<std::string>& arguments) { return RunToEnd(ORVANE_NODE_PATH, arguments); }

    // Waits until `condition` holds or about a minute has passed: a node that
    // never gets there fails the test rather than stalling the run.
    template <typename Condition>
    static bool Eventually(Condition condition) {
        // 6000 rounds of 10 ms are 60 seconds, plus the time the condition itself takes.
        for (int i = 0; i < 6000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Holds three independent records of the same samples against each other: the dump's tile
    // table, the ledger's delivered lines and, where they all exist, the producer's reports. The
    // node must have exited, since a running one has an open run and goes on saving.
    static void ExpectLedgerAccountsForDump(const fs::path& dir, std::int32_t node) {
        const std::string stem = "node-" + std::to_string(node);
        const std::string ledger = ReadText(dir / (stem + ".ledger"));
        const auto dumped = DumpTileSamples(dir / (stem + ".dump"));
        // An unreadable dump gives an empty vector and ends the helper here. A failed ASSERT
        // leaves this function, not the test that called it.
        ASSERT_EQ(dumped.size(), static_cast<std::size_t>(kTiles));
        EXPECT_EQ(DeliveredPerTile(ledger, kTiles), dumped) << ledger;
        bool allReported = true;
        for (const auto& run : LedgerRuns(ledger)) {
            EXPECT_NE(run.back(), "open") << ledger;
            // A run that was killed is entered from the dump and its line ends in "dump". One such
            // run turns off the comparison below, as the reports cannot then account for
            // everything.
            allReported = allReported && run.back() == "producer";
        }
        // Runs that ended normally kept the producer's own reports.
        if (allReported) {
            EXPECT_EQ(ProducerReportedPerTile(dir / (stem + ".dump"), kTiles), dumped);
        }
    }

    TempDir dir_;
};

TEST_F(RenderNode, StopsAtItsSampleBudgetWithEverySampleInItsLedger) {
    const auto run = RunNode(Concatenated(NodeArguments(1, dir_ / "node-1.dump"), {"--sample-budget", "36"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // 36 samples round up to 5 batches of 8.
    const auto samples = DumpTileSamples(dir_ / "node-1.dump");
    // The low threshold keeps tiles from finishing early, so all four hold the full 40.
    EXPECT_EQ(samples, std::vector<std::int64_t>(kTiles, 40));
    const auto runs = LedgerRuns(ReadText(dir_ / "node-1.ledger"));
    ASSERT_EQ(runs.size(), 1u);
    // Other tests pick words from this line by index: 3 is the first batch, 5 the number of
    // batches, 7 why the run ended and 9 where its counts came from.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"run", "1", "first-batch", "0", "batches", "5", "end",
                                                 "sample-budget", "report", "producer"}));
    ExpectLedgerAccountsForDump(dir_.path(), 1);
    EXPECT_NE(run.output.find("orvane-node 1: run 1 ended (sample-budget)"), std::string::npos) << run.output;
}

TEST_F(RenderNode, SideFileRecordsTheRenderAndTheDerivedSeed) {
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(2, dir_ / "node-2.dump"), {"--sample-budget", "8"})).exitCode, 0);
    const auto side = KeyValues(ReadText(dir_ / "node-2.farm"));
    // at() throws when a key is missing, which fails the test instead of comparing with an empty
    // string.
    EXPECT_EQ(side.at("render.width"), "32");
    EXPECT_EQ(side.at("render.threshold"), "0.0001");
    EXPECT_EQ(side.at("render.max_samples"), "1000000");
    EXPECT_EQ(side.at("render.farm_seed"), "7");
    EXPECT_EQ(side.at("node.index"), "2");
    // SplitMix64 output number 2 from the state 7.
    EXPECT_EQ(side.at("node.seed"), "16616101746815609346");

    // No node or dump is given: what is printed depends on the render options alone.
    const auto printed = RunToEnd(ORVANE_NODE_PATH, Concatenated(EndlessRender(), {"--print-render"}));
    ASSERT_EQ(printed.exitCode, 0);
    std::string renderLines;
    for (const auto& [key, value] : side)
        if (key.starts_with("render.")) renderLines += key + "=" + value + "\n";
    // The node's own lines were dropped above. Going through KeyValues on both sides makes the
    // comparison independent of line order and comments.
    EXPECT_EQ(KeyValues(printed.output), KeyValues(renderLines));
}

TEST_F(RenderNode, RerunFromScratchRepeatsTheNodeBitForBitWhateverItsThreadCount) {
    // 64 samples are 8 batches.
    const auto budget = std::vector<std::string>{"--sample-budget", "64"};
    // Separate directories let two runs of node 3 use the same file names without one continuing
    // the other.
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    fs::create_directories(dir_ / "c");
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(3, dir_ / "a/node-3.dump"), budget)).exitCode, 0);
    // The same node and budget with another thread count: the samples must depend on the seed and
    // the batch, not on which thread draws them.
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(3, dir_ / "b/node-3.dump"),
                                   Concatenated(budget, {"--threads", "3"})))
                  .exitCode,
              0);
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(4, dir_ / "c/node-4.dump"), budget)).exitCode, 0);

    EXPECT_EQ(ReadBytes(dir_ / "a/node-3.dump"), ReadBytes(dir_ / "b/node-3.dump"));
    // Another node draws other samples: same counts, other pixels.
    EXPECT_EQ(DumpTileSamples(dir_ / "a/node-3.dump"), DumpTileSamples(dir_ / "c/node-4.dump"));
    EXPECT_NE(ReadBytes(dir_ / "a/node-3.dump"), ReadBytes(dir_ / "c/node-4.dump"));

    // --fresh throws the dump away and renders it again, identically.
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(3, dir_ / "a/node-3.dump"), Concatenated(budget, {"--fresh"})))
                  .exitCode,
              0);
    EXPECT_EQ(ReadBytes(dir_ / "a/node-3.dump"), ReadBytes(dir_ / "b/node-3.dump"));
    // Still one run: --fresh starts the ledger over as well, rather than adding a second run to
    // it.
    EXPECT_EQ(LedgerRuns(ReadText(dir_ / "a/node-3.ledger")).size(), 1u);
}

TEST_F(RenderNode, StoppedRunsContinuedToTheBudgetEndWithTheDumpOfOneUninterruptedRun) {
    const auto budget = std::vector<std::string>{"--sample-budget", "2400"};  // 300 batches
    fs::create_directories(dir_ / "whole");
    fs::create_directories(dir_ / "pieces");
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(1, dir_ / "whole/node-1.dump"), budget)).exitCode, 0);

    // First a run stopped by its time budget, then one stopped by SIGTERM,
    // then one that reaches the budget.
    const fs::path pieces = dir_ / "pieces/node-1.dump";
    // The sample budget is passed along, but 0.2 seconds are meant to run out first.
    const auto first = RunNode(Concatenated(NodeArguments(1, pieces), Concatenated(budget, {"--time-budget", "0.2"})));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    {
        // The program runs in the background here, because it has to be signalled while it
        // renders. The block waits for its exit, so the third run does not find the node still in
        // use.
        RunningProgram second(ORVANE_NODE_PATH, Concatenated(NodeArguments(1, pieces), budget), dir_ / "second.log");
        ASSERT_TRUE(second.Started()) << second.Error();
        // A fixed pause, so how many batches the signal lets through varies from run to run; the
        // final dump must not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        second.Signal(SIGTERM);
        ASSERT_EQ(second.Wait(), 0) << ReadText(dir_ / "second.log");
    }
    const auto third = RunNode(Concatenated(NodeArguments(1, pieces), budget));
    ASSERT_EQ(third.exitCode, 0) << third.output;

    const auto runs = LedgerRuns(ReadText(dir_ / "pieces/node-1.ledger"));
    // Two runs are enough: should the second reach the budget before its signal comes, the third
    // has nothing to do. Hence the checks look at the first and last run, not at a fixed number.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front()[7], "time-budget");
    EXPECT_EQ(runs.back()[7], "sample-budget");
    for (std::size_t r = 1; r < runs.size(); ++r)  // each run starts where the one before ended
        EXPECT_EQ(std::stoll(runs[r][3]), std::stoll(runs[r - 1][3]) + std::stoll(runs[r - 1][5]));
    // Equal bytes need more than equal counts: a continued run must draw the samples of the
    // batches it takes over, and fold them in the same order, as the uninterrupted run did.
    EXPECT_EQ(ReadBytes(dir_ / "whole/node-1.dump"), ReadBytes(pieces));
    ExpectLedgerAccountsForDump(dir_ / "pieces", 1);

    // A finished node has nothing left to do and leaves its dump alone.
    const auto again = RunNode(Concatenated(NodeArguments(1, pieces), budget));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("nothing to do: the sample budget is spent"), std::string::npos) << again.output;
    EXPECT_EQ(ReadBytes(dir_ / "whole/node-1.dump"), ReadBytes(pieces));
}

TEST_F(RenderNode, SigtermSavesEverythingTheProducerDelivered) {
    RunningProgram node(ORVANE_NODE_PATH, NodeArguments(1, dir_ / "node-1.dump"), dir_ / "node.log");
    ASSERT_TRUE(node.Started()) << node.Error();
    // Signalling earlier could stop the node before anything was delivered, and the check for
    // samples below would fail.
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir_ / "node-1.dump"); }));
    node.Signal(SIGTERM);
    ASSERT_EQ(node.Wait(), 0) << ReadText(dir_ / "node.log");

    const auto runs = LedgerRuns(ReadText(dir_ / "node-1.ledger"));
    ASSERT_EQ(runs.size(), 1u);
    // Word 7 is the reason for the end, word 9 the source of the counts: a node stopped by SIGTERM
    // still gets its producer's report.
    EXPECT_EQ(runs[0][7], "signal");
    EXPECT_EQ(runs[0][9], "producer");
    // Without this, a dump and a ledger that are both all zeros would agree and pass.
    EXPECT_GT(DumpTileSamples(dir_ / "node-1.dump")[0], 0);
    ExpectLedgerAccountsForDump(dir_.path(), 1);
    // The producer's own report stays beside the dump, and says the same.
    EXPECT_EQ(DeliveredPerTile(ReadText(dir_ / "node-1.run-1.report"), kTiles), DumpTileSamples(dir_ / "node-1.dump"));
}

// SIGKILL leaves the node no chance to close its run or collect a report, so the next run has to
// reconstruct the entry from the dump.
TEST_F(RenderNode, RunKilledOutrightIsEnteredFromItsLastSaveByTheNextRun) {
    {
        RunningProgram node(ORVANE_NODE_PATH, NodeArguments(1, dir_ / "node-1.dump"), dir_ / "node.log");
        ASSERT_TRUE(node.Started()) << node.Error();
        // 80 samples are 10 batches, so the kill comes after real progress was saved. The dump is
        // unreadable until the first save, hence the test for an empty vector.
        ASSERT_TRUE(Eventually([&] {
            const auto samples = DumpTileSamples(dir_ / "node-1.dump");
            return !samples.empty() && samples[0] >= 80;
        }));
        node.KillGroup();  // the node and its producer, as a batch system's SIGKILL would
        // Waits for the node to be gone, so that no save can follow the reading of the dump below.
        node.Wait();
    }
    ASSERT_EQ(LedgerRuns(ReadText(dir_ / "node-1.ledger")).back().back(), "open");
    // Read before the rerun, which replaces the dump with a later one.
    const auto saved = DumpTileSamples(dir_ / "node-1.dump");

    const auto rerun = RunNode(Concatenated(NodeArguments(1, dir_ / "node-1.dump"), {"--time-budget", "0.1"}));
    ASSERT_EQ(rerun.exitCode, 0) << rerun.output;
    const auto runs = LedgerRuns(ReadText(dir_ / "node-1.ledger"));
    ASSERT_EQ(runs.size(), 2u);
    // The batches come from the saved samples: a dump with 80 per pixel gives "batches 10". What
    // was rendered after the last save is not counted.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"run", "1", "first-batch", "0", "batches",
                                                 std::to_string(saved[0] / 8), "end", "killed", "report", "dump"}));
    // The new run takes up at the first batch the dump does not hold, so batches lost in the kill
    // are rendered again.
    EXPECT_EQ(std::stoll(runs[1][3]), saved[0] / 8);
    ExpectLedgerAccountsForDump(dir_.path(), 1);
}

// Polls the dump while the node keeps replacing it: each version that can be opened must be
// complete and hold no fewer samples than the one before.
TEST_F(RenderNode, PeriodicSavesAreWholeDumpsWhileTheNodeRenders) {
    RunningProgram node(ORVANE_NODE_PATH, NodeArguments(1, dir_ / "node-1.dump"), dir_ / "node.log");
    ASSERT_TRUE(node.Started()) << node.Error();
    std::int64_t last = 0;
    int grown = 0;
    // Reads race the saves, which replace the file as a whole.
    ASSERT_TRUE(Eventually([&] {
        const auto read = files::ReadDump(dir_ / "node-1.dump");
        // No dump has been saved yet; keep waiting.
        if (read.status == files::DumpStatus::cannot_open) return false;
        EXPECT_EQ(read.status, files::DumpStatus::well_formed);
        // Ends the wait after the failure just recorded, which would otherwise be repeated on up
        // to thousands of further polls.
        if (read.status != files::DumpStatus::well_formed) return true;
        const std::int64_t samples = read.dump->image().tiles[0].samples;
        EXPECT_GE(samples, last);
        // Polls are faster than saves and often meet the same dump twice, so only a larger count
        // is taken as a new save. Three of them end the wait.
        if (samples > last) ++grown;
        last = samples;
        return grown >= 3;
    }));
    node.Signal(SIGTERM);
    EXPECT_EQ(node.Wait(), 0);
}

TEST_F(RenderNode, ConvergedNodeStopsAtProgressOneAndHasNothingLeftToDo) {
    // No budget is given, so the render has to end by itself: the loose threshold and the limit of
    // 64 samples, 8 batches, let it converge quickly.
    const std::vector<std::string> quick = {"--width", "32", "--height", "32", "--threshold", "0.5",
                                            "--min-samples", "8", "--max-samples", "64", "--samples-per-batch", "8"};
    const auto run = RunNode(NodeArguments(1, dir_ / "node-1.dump", quick));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(DumpProgress(dir_ / "node-1.dump"), 1.0f);
    EXPECT_EQ(LedgerRuns(ReadText(dir_ / "node-1.ledger"))[0][7], "progress");
    ExpectLedgerAccountsForDump(dir_.path(), 1);

    // The second run must recognise the converged dump and leave its bytes unchanged, not merely
    // its progress.
    const auto before = ReadBytes(dir_ / "node-1.dump");
    const auto again = RunNode(NodeArguments(1, dir_ / "node-1.dump", quick));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("nothing to do: the render has converged"), std::string::npos) << again.output;
    EXPECT_EQ(ReadBytes(dir_ / "node-1.dump"), before);
}

TEST_F(RenderNode, SecondRunOfTheSameNodeIsRefusedWhileTheFirstRuns) {
    RunningProgram first(ORVANE_NODE_PATH, NodeArguments(1, dir_ / "node-1.dump"), dir_ / "first.log");
    ASSERT_TRUE(first.Started()) << first.Error();
    // Once the dump exists the first run is well under way and holds the node; starting the second
    // sooner would leave open which of them is refused.
    ASSERT_TRUE(Eventually([&] { return fs::exists(dir_ / "node-1.dump"); }));
    const auto second = RunNode(NodeArguments(1, dir_ / "node-1.dump"));
    // Exit code 2 means the node refused what it found on disk; a bad command line gives 1.
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.output.find("another run of this node holds"), std::string::npos) << second.output;
    // The first run must come through the refused attempt unharmed, with ledger and dump in
    // agreement.
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    ExpectLedgerAccountsForDump(dir_.path(), 1);
}

// How an existing node's files are tampered with before the rerun.
struct RefusedRerun {
    const char* name;
    std::vector<std::string> changedArguments;  // replace the values of these options
    // Null where changed arguments are enough. Lambdas in the table convert to this pointer
    // because they capture nothing.
    void (*tamper)(const fs::path& dir);
    const char* message;
    friend void PrintTo(const RefusedRerun& row, std::ostream* out) { *out << row.name; }
};

class RefusesToContinue : public RenderNode, public ::testing::WithParamInterface<RefusedRerun> {};

// The changes are pairs of an option and its new value. An option that is not already among the
// arguments is passed over without an error, so a row can change only options the test passes.
std::vector<std::string> WithReplaced(std::vector<std::string> arguments, const std::vector<std::string>& changes) {
    for (std::size_t c = 0; c + 1 < changes.size(); c += 2)
        for (std::size_t a = 0; a + 1 < arguments.size(); ++a)
            if (arguments[a] == changes[c]) arguments[a + 1] = changes[c + 1];
    return arguments;
}

TEST_P(RefusesToContinue, AndLeavesTheDumpAsItWas) {
    const RefusedRerun& row = GetParam();
    // Leaves a finished node with 16 samples per pixel, 2 batches, for the rerun to find.
    ASSERT_EQ(RunNode(Concatenated(NodeArguments(1, dir_ / "node-1.dump"), {"--sample-budget", "16"})).exitCode, 0);
    if (row.tamper != nullptr) row.tamper(dir_.path());
    // Taken after the tampering, so that only what the rerun does to the dump counts.
    const auto before = ReadBytes(dir_ / "node-1.dump");

    // The budget is raised to 32 so that the rerun has work to do; with 16 it could end with
    // "nothing to do" instead of a refusal.
    const auto rerun = RunNode(WithReplaced(Concatenated(NodeArguments(1, dir_ / "node-1.dump"), {"--sample-budget", "32"}),
                                            row.changedArguments));
    EXPECT_EQ(rerun.exitCode, 2) << rerun.output;
    EXPECT_NE(rerun.output.find(row.message), std::string::npos) << rerun.output;
    EXPECT_EQ(ReadBytes(dir_ / "node-1.dump"), before);

    // --fresh starts over instead.
    const auto fresh = RunNode(WithReplaced(
        Concatenated(NodeArguments(1, dir_ / "node-1.dump"), {"--sample-budget", "32", "--fresh"}), row.changedArguments));
    EXPECT_EQ(fresh.exitCode, 0) << fresh.output;
}

// The first rows change an option and expect the side file to name the difference; the others
// damage the files themselves. AnotherNodesFiles runs node 2 on node 1's dump.
INSTANTIATE_TEST_SUITE_P(
    RenderNode, RefusesToContinue,
    ::testing::Values(
        RefusedRerun{"AnotherThreshold", {"--threshold", "0.2"}, nullptr,
                     "belongs to another render (render.threshold is 0.0001 there, 0.2 here)"},
        RefusedRerun{"AnotherFarmSeed", {"--farm-seed", "8"}, nullptr, "render.farm_seed is 7 there, 8 here"},
        RefusedRerun{"AnotherBatchSize", {"--samples-per-batch", "4"}, nullptr, "render.samples_per_batch is 8"},
        RefusedRerun{"AnotherNodesFiles", {"--node", "2"}, nullptr, "node.index is 1 there, 2 here"},
        RefusedRerun{"NoSideFile", {}, [](const fs::path& dir) { fs::remove(dir / "node-1.farm"); },
                     "node-1.farm is missing"},
        RefusedRerun{"NoLedger", {}, [](const fs::path& dir) { fs::remove(dir / "node-1.ledger"); },
                     "node-1.ledger is missing"},
        RefusedRerun{"LedgerDisagreesWithDump", {},
                     [](const fs::path& dir) {
                         std::string ledger = ReadText(dir / "node-1.ledger");
                         // The searched text is 14 characters long, and the new one has the same
                         // length. Tile 2 then has 24 samples in the ledger but 16 in the dump. If
                         // the line were not found, replace would throw.
                         ledger.replace(ledger.find("delivered 2 16"), 14, "delivered 2 24");
                         orvane::testing::WriteBytes(dir / "node-1.ledger",
                                                     std::as_bytes(std::span(ledger.data(), ledger.size())));
                     },
                     "tile 2 holds 16 samples per pixel"},
        RefusedRerun{"DumpOfAnotherSize", {"--width", "48"}, nullptr, "render.width is 32 there, 48 here"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderNode, PrintsTheProjectVersion) {
    const auto run = RunNode({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // Compares the whole output, so any further line would fail the test.
    EXPECT_EQ(run.output, "orvane-node " ORVANE_PROJECT_VERSION "\n");
}

struct BadCommandLine {
    const char* name;
    std::vector<std::string> arguments;
    friend void PrintTo(const BadCommandLine& row, std::ostream* out) { *out << row.name; }
};

class RejectsCommandLine : public RenderNode, public ::testing::WithParamInterface<BadCommandLine> {};

// Uses RunNode without NodeArguments, so the node gets nothing beyond the row's own options and
// the error cannot come from elsewhere.
TEST_P(RejectsCommandLine, WithExitCodeOne) {
    const auto run = RunNode(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // The rows give a relative path, so a dump would land in the working directory and not in the
    // test's temporary one.
    EXPECT_FALSE(fs::exists("x.dump"));
}

// Apart from the one thing its name says, each row is a usable command line; NoDump and NoSize
// leave something out, the others give a bad value.
INSTANTIATE_TEST_SUITE_P(
    RenderNode, RejectsCommandLine,
    ::testing::Values(BadCommandLine{"WidthNotAMultipleOf16", {"--width", "40", "--height", "32", "--dump", "x.dump"}},
                      BadCommandLine{"NoDump", {"--width", "32", "--height", "32"}},
                      BadCommandLine{"NoSize", {"--dump", "x.dump"}},
                      BadCommandLine{"ZeroThreshold", {"--width", "32", "--height", "32", "--threshold", "0", "--dump", "x.dump"}},
                      BadCommandLine{"MinAboveMax",
                                     {"--width", "32", "--height", "32", "--min-samples", "64", "--max-samples", "32",
                                      "--dump", "x.dump"}},
                      BadCommandLine{"NodeZero", {"--width", "32", "--height", "32", "--node", "0", "--dump", "x.dump"}},
                      BadCommandLine{"NegativeBudget",
                                     {"--width", "32", "--height", "32", "--sample-budget", "-5", "--dump", "x.dump"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::farm::testing
