// Reading the parts of a dump from an open stream, shared by the dump file
// functions (dump_file.cpp) and ImageZ's dump members (image_z_dump.cpp).
#pragma once

#include <cstddef>
#include <fstream>
#include <span>

#include "files/dump_file.h"

namespace orvane::files {

// Reads exactly `bytes.size()` bytes; false when the stream ends or fails first.
bool ReadExactly(std::ifstream& file, std::span<std::byte> bytes);

// The prefix of the dump at the stream's start, which must be the read
// position. Leaves the stream just after the header when there was one.
DumpPrefix ReadPrefix(std::ifstream& file);

}  // namespace orvane::files
