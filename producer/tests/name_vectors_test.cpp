// The naming test vectors of docs/name-vectors.tsv: a Java String's bytes,
// and the same from UTF-8 text, through the C++ and the C interface.
#include <gtest/gtest.h>

#include <orvane/producer/java_names.h>
#include <orvane/producer/orvane_producer.h>

#include <string>
#include <vector>

#include "name_vectors.h"

namespace orvane::producer {
namespace {

using testing::NameVector;
using testing::ReadVectors;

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


}  // namespace
}  // namespace orvane::producer
