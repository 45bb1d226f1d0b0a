// The connection's create over a pair that exists already, with a producer
// halfway through a batch: the producer reads A's tile table and writes B
// only under B's mutex, so neither block may be written until create holds
// that mutex, and both are written in the one hold.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "native/connection.h"
#include "support/holder_process.h"

namespace orvane::native {
namespace {

using testing::HolderProcess;
using testing::UniqueObjectName;

struct PairNames {
    std::string mappingA = UniqueObjectName("A");
    std::string mappingB = UniqueObjectName("B");
    std::string mutexB = UniqueObjectName("B.lock");
};

// A consumer's pair with an accumulation in A, and a producer holding B's
// mutex while it writes a batch into B.
class CreateOverALivePair : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(holderOfA.Create(names.mappingA, image::kMutexNameA, 32, 32), "attached");
        ASSERT_EQ(holderOfA.Ask("mark"), "marked");
        ASSERT_EQ(producer.Create(names.mappingB, names.mutexB, 32, 32), "attached");
        ASSERT_EQ(producer.Lock(0), "acquired");
        ASSERT_EQ(producer.Ask("mark"), "marked");
    }

    bool CreateNew(Connection& connection) {
        return Create(connection, 16, 16, names.mappingA.c_str(), names.mappingB.c_str(), names.mutexB.c_str());
    }

    void ExpectNothingWritten() {
        EXPECT_EQ(holderOfA.Ask("header"), "32 32 0 0.5") << "A";
        EXPECT_EQ(producer.Ask("header"), "32 32 0 0.5") << "B";
    }

    PairNames names;
    HolderProcess holderOfA;
    HolderProcess producer;
};

TEST_F(CreateOverALivePair, WritesNeitherImageUntilTheProducerLetsGoOfB) {
    Connection connection;
    auto creating = std::async(std::launch::async, [&] { return CreateNew(connection); });
    EXPECT_EQ(creating.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "created without B's mutex";
    ExpectNothingWritten();

    ASSERT_EQ(producer.Ask("unlock"), "unlocked");
    EXPECT_TRUE(creating.get());
    EXPECT_EQ(holderOfA.Ask("header"), "16 16 1 0");
    EXPECT_EQ(producer.Ask("header"), "16 16 1 0");
    EXPECT_TRUE(ImageBIsEmpty(connection));
    // B's mutex is free again, and the connection's own lock works on it.
    EXPECT_TRUE(TryLock(connection, 0));
    EXPECT_EQ(producer.Lock(0), "timed_out");
    Unlock(connection);
    EXPECT_EQ(producer.Lock(0), "acquired");
    EXPECT_EQ(producer.Ask("unlock"), "unlocked");
    Release(connection);
}

TEST_F(CreateOverALivePair, FailsWritingNothingWhenTheProducerKeepsB) {
    Connection connection;
    EXPECT_FALSE(CreateNew(connection));  // after kCreateLockMilliseconds
    ExpectNothingWritten();
    // Both slots hold unattached images, as after any failed create.
    ASSERT_TRUE(connection.imageA && connection.imageB);
    EXPECT_FALSE(connection.imageA->IsAttached());
    EXPECT_FALSE(connection.imageB->IsAttached());
    EXPECT_FALSE(TryLock(connection, 0));
    EXPECT_EQ(UnionImages(connection, 0.05f, 1, 64), 0.0f);
    ExpectNothingWritten();
    Release(connection);
}

}  // namespace
}  // namespace orvane::native
