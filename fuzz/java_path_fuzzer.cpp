// Fuzzes the conversion of a Java string's UTF-16 code units into a file
// path: UTF-8 with unpaired surrogates replaced, and the refusal of U+0000.
//
// Input: UTF-16 code units, two bytes each, little-endian (an odd last byte
// is ignored).
//
// Acceptable: no path for units holding U+0000. Everything else is a fault:
// any sanitizer report; output that is not well-formed UTF-8 (overlong forms,
// encoded surrogates, code points above U+10FFFF, stray continuation bytes);
// output that does not decode to the input with each unpaired surrogate
// replaced by U+FFFD; a path whose bytes are not that output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fault.h"
#include "native/jstring.h"

namespace {

[[noreturn]] void Fault(const char* what) { orvane::fuzz::Fault("java_path_fuzzer", what); }

// The code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> DecodeStrictUtf8(const std::string& bytes) {
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length;
        char32_t code;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > bytes.size()) return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        out += code;
        i += length;
    }
    return out;
}

// What the units should come to: pairs combined, lone surrogates replaced.
std::u32string ExpectedCodePoints(const std::u16string& units) {
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        } else {
            out += (high || low) ? char32_t{0xFFFD} : char32_t{unit};
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    const std::string utf8 = orvane::native::Utf8FromUtf16(units);
    const auto decoded = DecodeStrictUtf8(utf8);
    if (!decoded) Fault("output is not well-formed UTF-8");
    if (*decoded != ExpectedCodePoints(units)) Fault("output does not decode to the input");

    const auto path = orvane::native::PathFromUtf16(units);
    const bool holdsNul = units.find(u'\0') != std::u16string::npos;
    if (path.has_value() == holdsNul) Fault(holdsNul ? "a path with U+0000 was accepted" : "a path was refused");
    if (path && path->string() != utf8) Fault("the path's bytes are not the UTF-8 of the units");
    return 0;
}
