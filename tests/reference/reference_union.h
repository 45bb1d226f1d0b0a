// The plain, obviously-correct union that every faster path is held to.
//
// It works on raw block bytes, reading and writing each field with memcpy at
// the offset the block layout gives, so it shares no code with the library:
// a fault in the library's layout, addressing or arithmetic shows up as a
// difference in the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::reference {

void Clear(std::span<std::byte> block);
void MergeTiles(std::span<std::byte> blockA, std::span<const std::byte> blockB);
float EvaluateTiles(std::span<std::byte> blockA, float threshold, std::int32_t minSamples, std::int32_t maxSamples);
float UnionImages(std::span<std::byte> blockA, std::span<std::byte> blockB, float threshold,
                  std::int32_t minSamples, std::int32_t maxSamples);

}  // namespace orvane::reference
