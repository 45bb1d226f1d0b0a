// TEMPORARY: see interim_dump_io.h.
#include "interim_dump_io.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

namespace orvane::abdump::interim {

// The length decides which parts are read, so a short file is not an error here: one of 10 bytes
// yields a size field and no header, and DumpLayoutProblems words the complaint.
std::optional<DumpFacts> ReadDumpFacts(const std::filesystem::path& path, std::string& error) {
    std::error_code code;
    DumpFacts facts;
    facts.fileLength = std::filesystem::file_size(path, code);
    if (code) {
        error = code.message();
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened for reading";
        return std::nullopt;
    }
    if (facts.fileLength >= 8) {
        std::int64_t size = 0;
        in.read(reinterpret_cast<char*>(&size), 8);
        facts.sizeField = size;
    }
    // Reads on from offset 8, where the size field ended, so the two reads must stay in this
    // order.
    if (facts.fileLength >= 8 + sizeof(image::ImageHeader)) {
        image::ImageHeader header{};
        in.read(reinterpret_cast<char*>(&header), sizeof header);
        facts.header = header;
    }
    // Stream failures stick, so this one test covers both reads.
    if (!in) {
        error = "read failed";
        return std::nullopt;
    }
    return facts;
}

// Returns early while later checks lack what they need: no header without a size field, no block
// size without valid dimensions. After that the findings add up, so a wrong size field and a
// truncated file are both reported.
std::vector<std::string> DumpLayoutProblems(const DumpFacts& facts) {
    std::vector<std::string> problems;
    if (!facts.sizeField) {
        problems.push_back("file is " + std::to_string(facts.fileLength) +
                           " bytes long, too short for the 8-byte size field");
        return problems;
    }
    if (!facts.header) {
        problems.push_back("file is " + std::to_string(facts.fileLength) +
                           " bytes long, too short for the 16-byte image header");
        return problems;
    }
    const auto geometry = image::GeometryFor(facts.header->width, facts.header->height);
    if (!geometry) {
        problems.push_back("header dimensions " + std::to_string(facts.header->width) + " x " +
                           std::to_string(facts.header->height) +
                           " are not positive multiples of 16 within the format's limits");
        return problems;
    }
    if (geometry->blockSize != *facts.sizeField)
        problems.push_back("size field says " + std::to_string(*facts.sizeField) + " bytes, but a " +
                           std::to_string(facts.header->width) + " x " + std::to_string(facts.header->height) +
                           " block is " + std::to_string(geometry->blockSize) + " bytes");
    // The header is part of the block, so just the 8 bytes of the size field come on top.
    const std::uint64_t expected = 8 + static_cast<std::uint64_t>(geometry->blockSize);
    if (facts.fileLength < expected)
        problems.push_back("file is truncated: " + std::to_string(facts.fileLength) + " bytes, " +
                           std::to_string(expected) + " expected");
    if (facts.fileLength > expected)
        problems.push_back("file has " + std::to_string(facts.fileLength - expected) + " bytes beyond the block");
    return problems;
}

bool LoadBlock(const std::filesystem::path& path, image::ImageZ& image) {
    std::ifstream in(path, std::ios::binary);
    std::int64_t size = 0;
    in.read(reinterpret_cast<char*>(&size), 8);
    // Compared before anything is written to the block, which has room for `capacity` bytes. A
    // negative size turns into a huge unsigned number and so fails to match.
    if (!in || static_cast<std::uint64_t>(size) != image.capacity) return false;
    in.read(reinterpret_cast<char*>(image.block), size);
    // By now the block may be partly overwritten, so after a failure its contents must not be
    // used.
    if (!in) return false;
    return image.BindBlock();
}

bool SaveDump(const image::ImageZ& image, const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    // The suffix is appended to the full name, so the temporary file lies in the target's
    // directory and the rename stays within one file system.
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&image.blockSize), 8);
        out.write(reinterpret_cast<const char*>(image.block), image.blockSize);
        // Flushing pushes buffered bytes out so that a write error shows in the test below. The
        // scope then closes the file before it is renamed.
        out.flush();
        if (!out) return false;
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    return !code;
}

// Takes the exponent already inverted: component 0.25 with 0.5 gives 0.5, then 127.5, which is cut
// to 127.
std::uint8_t GammaByte(float component, float inverseGamma) {
    float v = std::pow(component, inverseGamma);
    // The negated comparison also catches NaN, as from a negative component with a fractional
    // exponent, so the conversion below never sees it.
    if (!(v < 1.0f)) v = 1.0f;
    return static_cast<std::uint8_t>(v * 255.0f);
}

}  // namespace orvane::abdump::interim
