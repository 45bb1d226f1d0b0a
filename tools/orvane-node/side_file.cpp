/*
 * Turns the options that define a render into key=value text and checks a stored copy of that text
 * against the present options. RenderLines supplies the render.* lines both to the file written
 * and to the comparison, so values are compared as strings and a change of number format alone
 * would count as a disagreement.
 */
#include "side_file.h"

#include <charconv>
#include <map>
#include <sstream>

#include "node_seed.h"

namespace orvane::farm {

namespace {

// The shortest text that reads back as the same float (what the unions
// use), in %g style: 0.0001 rather than 1e-04.
std::string ShortestForm(float value) {
    char text[32];
    // The result is not null-terminated, so its end comes from result.ptr; 32 characters hold any
    // float in this form.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    return std::string(text, result.ptr);
}

// Splits at the first '=', so a value may itself contain one. A line without '=' becomes a key
// with an empty value, and of duplicate keys the first wins, because emplace does not overwrite.
std::map<std::string, std::string> KeyValues(std::string_view text) {
    std::map<std::string, std::string> values;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            values.emplace(line, "");
        } else {
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

}  // namespace

std::string RenderLines(const NodeOptions& options) {
    std::ostringstream lines;
    lines << "render.width=" << options.width << '\n'
          << "render.height=" << options.height << '\n'
          << "render.threshold=" << ShortestForm(options.threshold) << '\n'
          << "render.min_samples=" << options.minSamples << '\n'
          << "render.max_samples=" << options.maxSamples << '\n'
          << "render.samples_per_batch=" << options.samplesPerBatch << '\n'
          << "render.farm_seed=" << options.farmSeed << '\n';
    return lines.str();
}

std::string SideFileText(const NodeOptions& options) {
    std::ostringstream text;
    text << "# orvane-node: the render " << options.dump.filename().string()
         << " belongs to; a merge takes only dumps whose render lines agree.\n"
         << RenderLines(options) << "node.index=" << options.nodeIndex << '\n'
         << "node.seed=" << NodeSeed(options.farmSeed, static_cast<std::uint64_t>(options.nodeIndex)) << '\n';
    return text.str();
}

std::optional<std::string> SideFileDisagreement(std::string_view stored, const NodeOptions& options) {
    const auto there = KeyValues(stored);
    auto here = KeyValues(RenderLines(options));
    here.emplace("node.index", std::to_string(options.nodeIndex));
    // The map is sorted, so node.index is checked before the render.* keys: a file of node 3 read
    // by node 4 reports the index even if the threshold differs too.
    for (const auto& [key, value] : here) {
        const auto found = there.find(key);
        if (found == there.end()) return key + " is missing there, " + value + " here";
        if (found->second != value) return key + " is " + found->second + " there, " + value + " here";
    }
    // The reverse pass catches stored render.* keys that this program does not write. Other extra
    // keys pass, among them node.seed, which follows from the farm seed and index already
    // compared.
    for (const auto& [key, value] : there)
        if (key.starts_with("render.") && !here.contains(key)) return key + " is " + value + " there, unknown here";
    return std::nullopt;
}

}  // namespace orvane::farm
