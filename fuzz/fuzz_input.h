// Reading a fuzzer's input as a sequence of little-endian fields. Reads past
// the end give zero bytes, so every input, however short, means something and
// the fuzzer never wastes runs on inputs that would be refused as too short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orvane::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    template <typename T>
    T Take() {
        unsigned char raw[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && position_ < bytes_.size(); ++i) raw[i] = bytes_[position_++];
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // The next `count` bytes, fewer when the input ends first.
    std::span<const std::uint8_t> TakeBytes(std::size_t count) {
        const std::size_t available = std::min(count, bytes_.size() - position_);
        const auto taken = bytes_.subspan(position_, available);
        position_ += available;
        return taken;
    }

    std::span<const std::uint8_t> Rest() { return TakeBytes(bytes_.size() - position_); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace orvane::fuzz
