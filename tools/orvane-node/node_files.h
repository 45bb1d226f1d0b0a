// The files of one node, all beside its dump: for "node-3.dump" they are
// node-3.farm (the side file), node-3.ledger, node-3.lock (held by the run
// in progress) and node-3.run-<r>.report, the producer's own report of run
// r, kept as it wrote it so that anyone can hold the ledger and the dump to
// what the producer says it delivered.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::farm {

struct NodeFiles {
    std::filesystem::path dump;
    std::filesystem::path side;
    std::filesystem::path ledger;
    std::filesystem::path lock;

    explicit NodeFiles(const std::filesystem::path& dumpPath)
        : dump(dumpPath),
          side(std::filesystem::path(dumpPath).replace_extension(".farm")),
          ledger(std::filesystem::path(dumpPath).replace_extension(".ledger")),
          lock(std::filesystem::path(dumpPath).replace_extension(".lock")) {}

    // The producer's report of run `run` (numbered from 1).
    std::filesystem::path Report(int run) const {
        return std::filesystem::path(dump).replace_extension(".run-" + std::to_string(run) + ".report");
    }

    // The reports of every run there are files of.
    std::vector<std::filesystem::path> Reports() const {
        std::vector<std::filesystem::path> reports;
        const std::string prefix = dump.stem().string() + ".run-";
        std::error_code error;
        const std::filesystem::path folder = dump.has_parent_path() ? dump.parent_path() : ".";
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.starts_with(prefix) && name.ends_with(".report")) reports.push_back(entry->path());
        }
        return reports;
    }

    // A dump named like one of its companions would be overwritten by it.
    bool Distinct() const {
        return dump != side && dump != ledger && dump != lock && dump.extension() != ".report";
    }
};

}  // namespace orvane::farm
