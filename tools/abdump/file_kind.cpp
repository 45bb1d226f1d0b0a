/*
 * Compares a file's first bytes with a fixed list of signatures, in order, and returns the wording
 * of the first that matches in full, or an empty string.
 */
#include "file_kind.h"

#include <array>
#include <string_view>

namespace orvane::abdump {

namespace {

using namespace std::string_view_literals;

struct Signature {
    // Carries its own length, which the sv literals supply: a plain C string would end "MM\x00*"
    // after two bytes. An entry with no bytes would match every input.
    std::string_view bytes;
    const char* format;
};

// The picture formats a dump is most likely mistaken for: abdump's own
// exports first.
constexpr std::array<Signature, 8> kSignatures = {{
    {"\x89PNG\r\n\x1a\n"sv, "a PNG picture"},
    {"\x76\x2f\x31\x01"sv, "an OpenEXR picture"},
    {"BM"sv, "a BMP picture"},
    {"PF\n"sv, "a PFM picture"},
    {"Pf\n"sv, "a PFM picture"},
    {"\xff\xd8\xff"sv, "a JPEG picture"},
    {"II*\x00"sv, "a TIFF picture"},
    {"MM\x00*"sv, "a TIFF picture"},
}};

}  // namespace

std::string RecognisedFormat(std::span<const std::byte> firstBytes) {
    for (const Signature& signature : kSignatures) {
        // An input shorter than a signature cannot match it, and the loop below may then index
        // without checks.
        if (firstBytes.size() < signature.bytes.size()) continue;
        bool matches = true;
        for (std::size_t i = 0; i < signature.bytes.size() && matches; ++i)
            matches = std::to_integer<unsigned char>(firstBytes[i]) == static_cast<unsigned char>(signature.bytes[i]);
        if (matches) return signature.format;
    }
    return {};
}

}  // namespace orvane::abdump
