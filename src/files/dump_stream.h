// Reading the parts of a dump from an open file, shared by the dump file
// functions (dump_file.cpp) and ImageZ's dump members (image_z_dump.cpp).
#pragma once

#include <cstddef>
#include <span>

#include "files/dump_file.h"
#include "files/plain_file.h"

namespace orvane::files {

// Reads exactly `bytes.size()` bytes; false when the file ends or fails first.
bool ReadExactly(ReadableFile& file, std::span<std::byte> bytes) noexcept;

// The prefix of the dump at the file's start, which must be the read
// position. Leaves the file just after the header when there was one to read.
DumpPrefix ReadPrefix(ReadableFile& file) noexcept;

}  // namespace orvane::files
