// One run of a render node, from what an earlier run left to the saved dump.
//
// A run finds the node's files (node_files.h) as the last run left them:
//   - none: a new node; it renders from batch 0;
//   - a dump with its side file and ledger: it continues that dump. The dump
//     is loaded into A as it was saved, and the producer continues at the
//     batch number the dump has reached (every tile still open holds one
//     batch's samples per batch rendered so far), so a node stopped and
//     rerun ends with exactly the dump of one uninterrupted run;
//   - a side file of another render, or a dump without side file or ledger:
//     it refuses (exit 2) and touches nothing; --fresh starts over;
//   - the node's lock held by another run of it: it refuses (exit 2).
// A node whose dump has converged or spent its sample budget has nothing to
// do: a rerun of a whole farm only completes the nodes that did not finish.
//
// It then starts the producer, folds every batch into A until a stop
// condition, saves the dump every --save-interval seconds and at the end,
// and enters the run into the ledger.
#pragma once

#include "node_options.h"

namespace orvane::farm {

// Exit codes of orvane-node.
inline constexpr int kExitDone = 0;             // converged, a budget spent, or stopped by a signal
inline constexpr int kExitUsage = 1;            // bad command line
inline constexpr int kExitCannotStart = 2;      // refused or unusable files, images, producer
inline constexpr int kExitProducerFailed = 3;   // the producer failed; what it delivered is saved
inline constexpr int kExitCannotSave = 4;       // the dump or the ledger could not be written

int RunNode(const NodeOptions& options);

}  // namespace orvane::farm
