// The files of one node, all beside its dump: for "node-3.dump" they are
// node-3.farm (the side file), node-3.ledger, node-3.lock (held by the run
// in progress) and node-3.report (the producer's report of the current run,
// gone once it is in the ledger).
#pragma once

#include <filesystem>

namespace orvane::farm {

struct NodeFiles {
    std::filesystem::path dump;
    std::filesystem::path side;
    std::filesystem::path ledger;
    std::filesystem::path report;
    std::filesystem::path lock;

    explicit NodeFiles(const std::filesystem::path& dumpPath)
        : dump(dumpPath),
          side(std::filesystem::path(dumpPath).replace_extension(".farm")),
          ledger(std::filesystem::path(dumpPath).replace_extension(".ledger")),
          report(std::filesystem::path(dumpPath).replace_extension(".report")),
          lock(std::filesystem::path(dumpPath).replace_extension(".lock")) {}

    // A dump named like one of its companions would be overwritten by it.
    bool Distinct() const { return dump != side && dump != ledger && dump != report && dump != lock; }
};

}  // namespace orvane::farm
