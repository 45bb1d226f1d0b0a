// The side file beside a node's dump: "node-3.farm" beside "node-3.dump".
//
// A dump holds image A's block and nothing else, so which render it belongs
// to is written here, as key=value lines:
//
//   render.width=64            the picture and the parameters of every union;
//   render.height=64           every node of one farm writes these lines
//   render.threshold=0.1       byte for byte alike (numbers in their shortest
//   render.min_samples=32      round-trip form), and the merge refuses a dump
//   render.max_samples=2048    whose lines differ from the farm's
//   render.samples_per_batch=16
//   render.farm_seed=1
//   node.index=3               this node, and the seed derived for it
//   node.seed=123...
//
// Lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "node_options.h"

namespace orvane::farm {

// The render.* lines, in the order above, each ending in a newline.
std::string RenderLines(const NodeOptions& options);

// The whole side file of this node.
std::string SideFileText(const NodeOptions& options);

// Nothing when a stored side file describes this node of this render; else
// what differs, as a phrase such as "render.threshold is 0.2 there, 0.1 here".
std::optional<std::string> SideFileDisagreement(std::string_view stored, const NodeOptions& options);

}  // namespace orvane::farm
