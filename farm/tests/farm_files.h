// Reading what a node and a farm leave on disk, independently of the node's
// own parsers: the tests hold the files to their documented formats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::farm::testing {

std::string ReadText(const std::filesystem::path& path);
std::vector<std::byte> ReadBytes(const std::filesystem::path& path);

// Samples per pixel of each tile, from the tile table of a well-formed
// dump; empty when the dump cannot be read.
std::vector<std::int64_t> DumpTileSamples(const std::filesystem::path& dump);
float DumpProgress(const std::filesystem::path& dump);

// Per tile, the sum of the "delivered <tile> <samples>" lines of a ledger
// (or of the producer's report).
std::vector<std::int64_t> DeliveredPerTile(const std::string& text, std::int32_t tileCount);

// Per tile, what the producer reported delivering over all of a node's runs:
// the sum of its reports node-<k>.run-<r>.report beside `dump`.
std::vector<std::int64_t> ProducerReportedPerTile(const std::filesystem::path& dump, std::int32_t tileCount);

// The ledger's "run ..." lines, split into words.
std::vector<std::vector<std::string>> LedgerRuns(const std::string& text);

// key=value lines, comments left out.
std::map<std::string, std::string> KeyValues(const std::string& text);

}  // namespace orvane::farm::testing
