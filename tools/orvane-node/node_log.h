// The node's log: one line per event on standard error, each beginning with
// the UTC time and the node, e.g.
//   2026-12-24T17:35:48.123Z orvane-node 3: progress 0.4375, 24 batches, ...
// so that the logs of a whole farm can be sorted and grepped together.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::farm {

class NodeLog {
public:
    explicit NodeLog(std::int32_t node) : node_(node) {}
    void Line(std::string_view text) const;

private:
    std::int32_t node_;
};

}  // namespace orvane::farm
