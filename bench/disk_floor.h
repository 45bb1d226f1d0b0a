// The least a durable save and a load of a dump must do, as floors for the
// file benchmarks, and a way to make the next read come from the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace orvane::bench {

// Writes `bytes` to a new file at `path` in one write and flushes it to the
// device (fsync), as a durable save must. False on failure.
bool WriteAndSync(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Reads the first bytes.size() bytes of the file at `path` in one read.
bool ReadInto(const std::filesystem::path& path, std::span<std::byte> bytes);

// Drops the file's pages from the page cache, so that the next read of it
// comes from the disk and not from memory.
void EvictFromPageCache(const std::filesystem::path& path);

}  // namespace orvane::bench
