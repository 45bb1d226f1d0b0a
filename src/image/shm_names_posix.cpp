// Escaping caller names into shm object names and back.
#include "image/shm_names_posix.h"

#include <unistd.h>

namespace orvane::platform {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Bytes that stand for themselves. '%' is not among them, so decoding is
// unambiguous; '/' is not among them, so no name has a second path component.
constexpr bool IsSafeByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

constexpr int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;  // lower case is never produced, so it is not accepted either
}

}  // namespace

std::string ShmPrefix(ShmKind kind, std::uint32_t userId) {
    return "/orvane." + std::to_string(userId) + (kind == ShmKind::mapping ? ".map." : ".mtx.");
}

std::uint32_t ShmUser() { return static_cast<std::uint32_t>(geteuid()); }

std::optional<std::string> ShmObjectName(ShmKind kind, std::string_view callerName, std::uint32_t userId) {
    if (callerName.empty()) return std::nullopt;

    std::string name = ShmPrefix(kind, userId);
    for (const char c : callerName) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsSafeByte(byte)) {
            name += c;
        } else {
            name += '%';
            name += kHexDigits[byte >> 4];
            name += kHexDigits[byte & 0x0F];
        }
        // The leading '/' is not part of the file name the length limit is for.
        if (name.size() - 1 > kMaxShmNameLength) return std::nullopt;
    }
    return name;
}

std::optional<std::string> ShmObjectName(ShmKind kind, std::string_view callerName) {
    return ShmObjectName(kind, callerName, ShmUser());
}

std::optional<std::string> CallerNameFromShm(ShmKind kind, std::string_view objectName, std::uint32_t userId) {
    const std::string prefix = ShmPrefix(kind, userId);
    if (!objectName.starts_with(prefix) || objectName.size() == prefix.size()) return std::nullopt;
    if (objectName.size() - 1 > kMaxShmNameLength) return std::nullopt;

    std::string callerName;
    for (std::size_t i = prefix.size(); i < objectName.size(); ++i) {
        const auto byte = static_cast<unsigned char>(objectName[i]);
        if (IsSafeByte(byte)) {
            callerName += objectName[i];
            continue;
        }
        if (byte != '%' || i + 2 >= objectName.size()) return std::nullopt;
        const int high = HexValue(objectName[i + 1]);
        const int low = HexValue(objectName[i + 2]);
        // A safe byte written escaped is not what the encoder makes: refusing it
        // keeps one object name per caller name.
        if (high < 0 || low < 0 || IsSafeByte(static_cast<unsigned char>(high * 16 + low))) return std::nullopt;
        callerName += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return callerName;
}

std::optional<std::string> CallerNameFromShm(ShmKind kind, std::string_view objectName) {
    return CallerNameFromShm(kind, objectName, ShmUser());
}

}  // namespace orvane::platform
