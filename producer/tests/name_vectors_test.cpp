// The naming test vectors of docs/name-vectors.tsv, which the Python
// package's tests read too: a Java String's bytes, the same from UTF-8 text
// (C++ and C interface), and on POSIX systems the escaped object names.
#include <gtest/gtest.h>

#include <orvane/producer/java_names.h>
#include <orvane/producer/orvane_producer.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "image/shm_names_posix.h"
#endif

namespace orvane::producer {
namespace {

struct NameVector {
    std::string behaviour;
    std::u16string javaString;
    bool hasUtf8 = false;
    std::string utf8;
    std::string bytes;
    std::string escaped;
};

std::string BytesFromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<NameVector> ReadVectors() {
    std::ifstream file(ORVANE_NAME_VECTORS_PATH);
    EXPECT_TRUE(file) << "cannot read " << ORVANE_NAME_VECTORS_PATH;
    std::vector<NameVector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        EXPECT_EQ(fields.size(), 5u) << line;
        if (fields.size() != 5) continue;
        NameVector v;
        v.behaviour = fields[0];
        std::stringstream units(fields[1]);
        for (std::string unit; units >> unit;) v.javaString += static_cast<char16_t>(std::stoi(unit, nullptr, 16));
        v.hasUtf8 = fields[2] != "-";
        if (v.hasUtf8) v.utf8 = BytesFromHex(fields[2]);
        v.bytes = BytesFromHex(fields[3]);
        v.escaped = fields[4];
        vectors.push_back(v);
    }
    return vectors;
}

TEST(NameVectors, GiveTheJavaSidesBytesForEveryName) {
    const std::vector<NameVector> vectors = ReadVectors();
    ASSERT_GE(vectors.size(), 8u);
    for (const NameVector& v : vectors) {
        SCOPED_TRACE(v.behaviour);
        EXPECT_EQ(JavaNameBytes(v.javaString), v.bytes);
        // No Java name holds a 0 byte, so every one passes as a C string.
        EXPECT_EQ(v.bytes.find('\0'), std::string::npos);
        if (!v.hasUtf8) continue;
        EXPECT_EQ(JavaNameBytesFromUtf8(v.utf8), v.bytes);
        std::vector<char> out(v.bytes.size() + 1);
        std::size_t needed = 0;
        ASSERT_EQ(orvane_producer_java_name_from_utf8(v.utf8.data(), v.utf8.size(), out.data(), out.size(), &needed),
                  ORVANE_PRODUCER_OK);
        EXPECT_EQ(needed, v.bytes.size() + 1);
        EXPECT_EQ(std::string(out.data()), v.bytes);
    }
}

#ifndef _WIN32
TEST(NameVectors, GiveTheEscapedObjectNames) {
    for (const NameVector& v : ReadVectors()) {
        SCOPED_TRACE(v.behaviour);
        for (const auto kind : {platform::ShmKind::mapping, platform::ShmKind::mutex}) {
            // The object name is the kind's prefix for this process's user,
            // then the escaped bytes.
            const auto reference = platform::ShmObjectName(kind, "x");
            ASSERT_TRUE(reference);
            const std::string prefix = reference->substr(0, reference->size() - 1);
            EXPECT_EQ(platform::ShmObjectName(kind, v.bytes), prefix + v.escaped);
            EXPECT_EQ(platform::CallerNameFromShm(kind, prefix + v.escaped), v.bytes);
        }
    }
}
#endif

}  // namespace
}  // namespace orvane::producer
