// The ledger beside a node's dump ("node-3.ledger" beside "node-3.dump"):
// the samples per pixel delivered to each tile, run by run.
//
//   node 3
//   run 1 first-batch 0 batches 8 end sample-budget report producer
//   delivered 0 64
//   delivered 1 64
//   ...                                         one line per tile
//   run 2 first-batch 8 open
//
// A closed run has one "delivered <tile> <samples>" line per tile, taken from
// the report named after "report":
//   producer  the producer's own report at its exit; the node checks it
//             against what it folded itself before entering it;
//   node      the producer ended without a report: what the node folded;
//   dump      the run was killed before it could end: what its last save
//             holds beyond the earlier runs, entered by the run after it.
// "open" marks the run in progress (or one killed, until the next run enters
// it). Once no run is open, the samples each tile holds in the dump are the
// sum of its "delivered" lines. Lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::farm {

struct LedgerRun {
    std::int32_t number = 0;
    // The producer's first batch number in this run, its --first-batch.
    std::int64_t firstBatch = 0;
    bool open = true;
    // The rest is set once the run is closed.
    std::int64_t batches = 0;
    std::string end;                      // why it ended, one word such as "sample-budget"
    std::string source;                   // "producer", "node" or "dump"
    std::vector<std::int64_t> delivered;  // samples per pixel, per tile
};

struct Ledger {
    std::int32_t node = 0;
    std::vector<LedgerRun> runs;

    // Per tile, the sum over the closed runs.
    std::vector<std::int64_t> Totals(std::int32_t tileCount) const;
    std::string Text() const;
};

// Parses a ledger of an image with `tileCount` tiles; nothing, with `error`
// saying what is wrong and on which line, when it is malformed.
std::optional<Ledger> ParseLedger(std::string_view text, std::int32_t tileCount, std::string& error);

// Parses the producer's report: exactly one "delivered <tile> <samples>"
// line for each tile.
std::optional<std::vector<std::int64_t>> ParseDeliveryReport(std::string_view text, std::int32_t tileCount,
                                                             std::string& error);

}  // namespace orvane::farm
