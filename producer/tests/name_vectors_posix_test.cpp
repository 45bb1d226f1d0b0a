// The naming test vectors of docs/name-vectors.tsv on POSIX systems: the
// escaped shared-memory object names.
#include <gtest/gtest.h>

#include "image/shm_names_posix.h"
#include "name_vectors.h"

namespace orvane::producer {
namespace {

using testing::NameVector;
using testing::ReadVectors;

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

}  // namespace
}  // namespace orvane::producer
