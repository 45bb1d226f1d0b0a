/*
 * Encodes names in Java's modified UTF-8. UTF-16 input goes unit by unit straight to the encoder,
 * while UTF-8 input is first decoded and validated into code points, which are split into
 * surrogates where needed. Both paths end in the same unit encoder, so the same text gives the
 * same bytes in either form.
 */
#include <orvane/producer/java_names.h>

#include <cstdint>

namespace orvane::producer {

namespace {

// One UTF-16 code unit (or U+0000 .. U+FFFF) in modified UTF-8.
void AppendCodeUnit(std::string& out, std::uint32_t unit) {
    // Zero is kept out of the one-byte form, so the output never contains a zero byte.
    if (unit != 0 && unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {  // U+0000 lands here: C0 80
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// A code point of any plane, as a Java String holds it: beyond U+FFFF as a
// surrogate pair.
void AppendCodePoint(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x10000) {
        AppendCodeUnit(out, codePoint);
        return;
    }
    // U+1F600 leaves offset 0xF600, which gives the units D83D and DE00, three bytes each.
    const std::uint32_t offset = codePoint - 0x10000;
    AppendCodeUnit(out, 0xD800 + (offset >> 10));
    AppendCodeUnit(out, 0xDC00 + (offset & 0x3FF));
}

}  // namespace

// Cannot reject input: an unpaired surrogate is encoded as three bytes like other units.
std::string JavaNameBytes(std::u16string_view javaString) {
    std::string out;
    out.reserve(javaString.size());
    for (const char16_t unit : javaString) AppendCodeUnit(out, unit);
    return out;
}

std::optional<std::string> JavaNameBytesFromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0, smallest = 0;
        if (lead < 0x80) {
            length = 1, codePoint = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
        } else {
            return std::nullopt;  // a continuation byte, C0, C1 or F5 .. FF
        }
        // Since i is below the size, the subtraction cannot wrap; a sequence cut off by the end is
        // refused.
        if (utf8.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
            return std::nullopt;
        AppendCodePoint(out, codePoint);
        i += length;
    }
    return out;
}

}  // namespace orvane::producer
