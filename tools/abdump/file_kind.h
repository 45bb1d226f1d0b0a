// What a file that is no dump seems to be, from its first bytes: the hint
// for someone who passed a picture where a dump belongs.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace orvane::abdump {

// "a PNG picture", "an OpenEXR picture", ...; empty when the bytes start
// like nothing recognised.
std::string RecognisedFormat(std::span<const std::byte> firstBytes);

}  // namespace orvane::abdump
