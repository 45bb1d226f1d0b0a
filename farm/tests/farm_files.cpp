/*
 * Reads back a node's dump, ledger, reports and key=value files so that tests can compare them
 * with each other. Text files pass through ReadText and are then split by line and word, while
 * dumps go through the library's own reader. The sums per tile come out as vectors indexed by
 * tile, so ledger, reports and dump can be held together with a plain equality. Lines that do not
 * fit are skipped, not reported, so the caller's comparison has to show them up.
 */
#include "farm_files.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "files/dump_file.h"

namespace orvane::farm::testing {

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk; a file that does not open gives empty text.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::byte> ReadBytes(const std::filesystem::path& path) {
    const std::string text = ReadText(path);
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::vector<std::int64_t> DumpTileSamples(const std::filesystem::path& dump) {
    const auto read = files::ReadDump(dump);
    // Empty, not zeros, so that a caller checking the size can tell an unreadable dump from one
    // without samples.
    if (read.status != files::DumpStatus::well_formed) return {};
    const image::ImageZ& image = read.dump->image();
    std::vector<std::int64_t> samples;
    for (std::int32_t t = 0; t < image.tileCount; ++t) samples.push_back(image.tiles[t].samples);
    return samples;
}

float DumpProgress(const std::filesystem::path& dump) {
    const auto read = files::ReadDump(dump);
    return read.status == files::DumpStatus::well_formed ? read.dump->image().header->progress : -1.0f;
}

std::vector<std::int64_t> DeliveredPerTile(const std::string& text, std::int32_t tileCount) {
    std::vector<std::int64_t> samples(static_cast<std::size_t>(tileCount), 0);
    std::istringstream lines(text);
    std::string word;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::int64_t tile = -1, count = 0;
        // The chain stops at the first failed read. Repeated lines for a tile add up: 32 in one
        // run and 16 in the next give 48.
        if (words >> word && word == "delivered" && words >> tile >> count && tile >= 0 && tile < tileCount)
            samples[static_cast<std::size_t>(tile)] += count;
    }
    return samples;
}

std::vector<std::int64_t> ProducerReportedPerTile(const std::filesystem::path& dump, std::int32_t tileCount) {
    std::vector<std::int64_t> sum(static_cast<std::size_t>(tileCount), 0);
    // The dot after the stem matters: "node-1.run-" does not match the reports of node-10.
    const std::string prefix = dump.stem().string() + ".run-";
    for (const auto& entry : std::filesystem::directory_iterator(dump.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".report")) continue;
        const auto run = DeliveredPerTile(ReadText(entry.path()), tileCount);
        for (std::size_t t = 0; t < sum.size(); ++t) sum[t] += run[t];
    }
    return sum;
}

std::vector<std::vector<std::string>> LedgerRuns(const std::string& text) {
    std::vector<std::vector<std::string>> runs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        // A closed run has ten words, with the reason it ended at index 7; an open one ends in
        // "open".
        std::vector<std::string> split{std::istream_iterator<std::string>(words), {}};
        if (!split.empty() && split[0] == "run") runs.push_back(split);
    }
    return runs;
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        // Splits at the first '=', so a value may hold more of them; a repeated key keeps its last
        // value.
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

}  // namespace orvane::farm::testing
