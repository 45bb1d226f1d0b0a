// Escaping caller names into shm object names and back.
#include "image/shm_names_posix.h"

#include <unistd.h>

#include <charconv>
#include <cstring>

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

bool ShmName::Append(std::string_view bytes) noexcept {
    if (bytes.size() > sizeof text - 1 - size) return false;
    std::memcpy(text + size, bytes.data(), bytes.size());
    size += bytes.size();
    text[size] = '\0';
    return true;
}

ShmName ShmPrefixName(ShmKind kind, std::uint32_t userId) noexcept {
    // At most "/orvane.4294967295.map.": far below the limit, so every
    // Append here succeeds.
    char user[16];
    const auto digits = std::to_chars(user, user + sizeof user, userId);
    ShmName prefix;
    prefix.Append("/orvane.");
    prefix.Append({user, static_cast<std::size_t>(digits.ptr - user)});
    prefix.Append(kind == ShmKind::mapping ? ".map." : ".mtx.");
    return prefix;
}

std::string ShmPrefix(ShmKind kind, std::uint32_t userId) { return std::string{ShmPrefixName(kind, userId).view()}; }

std::uint32_t ShmUser() noexcept { return static_cast<std::uint32_t>(geteuid()); }

std::optional<ShmName> MakeShmName(ShmKind kind, std::string_view callerName, std::uint32_t userId) noexcept {
    if (callerName.empty()) return std::nullopt;

    ShmName name = ShmPrefixName(kind, userId);
    for (const char c : callerName) {
        const auto byte = static_cast<unsigned char>(c);
        const char escaped[] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
        const std::string_view piece = IsSafeByte(byte) ? std::string_view{&c, 1} : std::string_view{escaped, 3};
        // The leading '/' is not part of the file name the length limit is for.
        if (name.size - 1 + piece.size() > kMaxShmNameLength || !name.Append(piece)) return std::nullopt;
    }
    return name;
}

std::optional<std::string> ShmObjectName(ShmKind kind, std::string_view callerName, std::uint32_t userId) {
    const auto name = MakeShmName(kind, callerName, userId);
    if (!name) return std::nullopt;
    return std::string{name->view()};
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
