/*
 * Writes an image's colours as a binary PFM: a short text header, then the rows in the order
 * ReadPictureRow numbers them. One row at a time is fetched, packed into bytes and written, so
 * memory use does not grow with the height. Stream errors are checked once, after closing.
 */
#include "pfm_writer.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "picture.h"
#include "tool_error.h"

namespace orvane::abdump {

void WritePfm(const std::filesystem::path& path, const image::ImageZ& image) {
    const std::int32_t width = PictureWidth(image);
    const std::int32_t height = PictureHeight(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) FailOn(path, "cannot be opened for writing");

    // A negative scale says the floats are little-endian.
    const std::string header = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    out.write(header.data(), static_cast<std::streamsize>(header.size()));

    std::vector<image::ColorElement> row(static_cast<std::size_t>(width));
    // Three components of four bytes each; component 3 is not written.
    std::vector<char> bytes(static_cast<std::size_t>(width) * 12);
    for (std::int32_t y = 0; y < height && out; ++y) {
        ReadPictureRow(image, y, row);
        char* next = bytes.data();
        for (const image::ColorElement& element : row) {
            for (int k = 0; k < 3; ++k) {
                const auto bits = std::bit_cast<std::uint32_t>(element[static_cast<std::size_t>(k)]);
                // Lowest byte first whatever the host's byte order: 1.0f, 0x3F800000, becomes 00
                // 00 80 3F.
                for (int shift = 0; shift < 32; shift += 8) *next++ = static_cast<char>((bits >> shift) & 0xFF);
            }
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Closing flushes the buffer, so a full disk may show only here.
    out.close();
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        FailOn(path, "writing the PFM failed");
    }
}

}  // namespace orvane::abdump
