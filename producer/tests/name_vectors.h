// Reading docs/name-vectors.tsv, the naming test vectors that the Python
// package's tests read too.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::producer::testing {

// Parses the tab-separated name vectors into structs that the naming tests loop over. ReadVectors
// skips blank and # lines, splits the rest into five columns and decodes the hex ones through
// BytesFromHex; a malformed row fails the calling test but does not stop the reading.
struct NameVector {
    std::string behaviour;
    std::u16string javaString;
    bool hasUtf8 = false;
    std::string utf8;
    std::string bytes;
    std::string escaped;
};

// Takes two digits per byte, so "4a6f" gives 0x4a, 0x6f; a last unpaired digit is ignored, and
// std::stoi throws on a pair that does not start with a hex digit.
inline std::string BytesFromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::vector<NameVector> ReadVectors() {
    std::ifstream file(ORVANE_NAME_VECTORS_PATH);
    EXPECT_TRUE(file) << "cannot read " << ORVANE_NAME_VECTORS_PATH;
    std::vector<NameVector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // EXPECT, since ASSERT cannot return from a non-void function; the continue below then
        // skips the row. std::getline yields no field after a trailing tab, so the last column
        // must not be empty.
        EXPECT_EQ(fields.size(), 5u) << line;
        if (fields.size() != 5) continue;
        NameVector v;
        v.behaviour = fields[0];
        std::stringstream units(fields[1]);
        for (std::string unit; units >> unit;) v.javaString += static_cast<char16_t>(std::stoi(unit, nullptr, 16));
        // "-" means no UTF-8 form, while an empty column is the UTF-8 of an empty name.
        v.hasUtf8 = fields[2] != "-";
        if (v.hasUtf8) v.utf8 = BytesFromHex(fields[2]);
        v.bytes = BytesFromHex(fields[3]);
        v.escaped = fields[4];
        vectors.push_back(v);
    }
    return vectors;
}

}  // namespace orvane::producer::testing
