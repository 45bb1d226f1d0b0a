// The named mutex of platform.h, one behaviour a row: recursion, timeouts, a
// wait without limit, a thread that ended holding it, unlock by a thread that
// does not own it. Every row runs twice: against another thread of this
// process with a handle of its own, and against another process (the
// image_holder program). The same rows run natively and, in the cross build,
// under Wine against the Win32 kernel objects, so both platform files are
// held to one contract.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "image/image_z.h"
#include "image/platform.h"
#include "support/holder_process.h"
#include "support/lock_outcome_name.h"
#include "support/system_error_print.h"

namespace orvane::platform {
namespace {

using image::ImageZ;
using testing::HolderProcess;
using testing::OutcomeName;
using testing::UniqueObjectName;


// Runs calls on one thread of its own, one at a time, each to its end: a
// mutex belongs to a thread, so everything "the other thread" does must come
// from the same one.
class OwnThread {
public:
    OwnThread() : thread_([this] { Serve(); }) {}
    ~OwnThread() {
        Run([this] { stopping_ = true; });
        thread_.join();
    }
    OwnThread(const OwnThread&) = delete;
    OwnThread& operator=(const OwnThread&) = delete;

    void Run(std::function<void()> call) {
        std::unique_lock lock(lock_);
        call_ = std::move(call);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !call_; });
    }

private:
    void Serve() {
        std::unique_lock lock(lock_);
        while (!stopping_) {
            changed_.wait(lock, [this] { return static_cast<bool>(call_); });
            call_();
            call_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> call_;
    bool stopping_ = false;
    std::thread thread_;
};

// The party that competes with us for the mutex. Answers are the outcome
// names image_holder uses, and "unlocked" or "refused" for a release; the
// holder process answers "unlocked" whatever came of it, so what its release
// did is judged by what the next lock gets.
class OtherParty {
public:
    virtual ~OtherParty() = default;
    virtual std::string Lock(std::uint32_t milliseconds) = 0;
    virtual std::string Unlock() = 0;
};

// Another thread of this process, through a handle it opened itself.
class OtherThread final : public OtherParty {
public:
    explicit OtherThread(const std::string& mutexName) {
        thread_.Run([&] { mutex_ = OpenNamedMutex(mutexName.c_str()); });
        EXPECT_NE(mutex_, nullptr) << LastSystemError();
    }
    ~OtherThread() override {
        thread_.Run([&] { CloseNamedMutex(mutex_); });
    }
    std::string Lock(std::uint32_t milliseconds) override {
        std::string answer;
        thread_.Run([&] { answer = OutcomeName(LockNamedMutex(mutex_, milliseconds)); });
        return answer;
    }
    std::string Unlock() override {
        bool released = false;
        thread_.Run([&] { released = UnlockNamedMutex(mutex_); });
        return released ? "unlocked" : "refused";
    }

private:
    OwnThread thread_;
    NamedMutex* mutex_ = nullptr;
};

// Another process, attached to the same image.
class OtherProcess final : public OtherParty {
public:
    OtherProcess(const std::string& mappingName, const std::string& mutexName) {
        EXPECT_EQ(holder_.Open(mappingName, mutexName), "attached");
    }
    std::string Lock(std::uint32_t milliseconds) override { return holder_.Lock(static_cast<std::int32_t>(milliseconds)); }
    std::string Unlock() override { return holder_.Ask("unlock"); }

private:
    HolderProcess holder_;
};

enum class Party { thread, process };

enum class Behaviour {
    recursion,
    timeout,
    wait_without_limit,
    thread_ended_holding,
    unlock_by_non_owner,
};

struct Row {
    const char* name;
    Behaviour behaviour;
    Party party;
    // Rows print as their name, in test listings too.
    friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

// Long enough that a waiter which does not wait would have returned by then.
void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// A thread that ended holding the mutex (a Java thread that died between
// tryLock and unlock) leaves it to the next waiter, told apart as
// owner-died; once released, it is an ordinary mutex. (Named, so that the
// ThreadSanitizer suppression in tests/tsan.supp can name it.)
void ExpectAThreadThatEndedHoldingItHandsItOn(NamedMutex* mutex, OtherParty& other) {
    // To another thread of the same handle, as to the next Java thread of
    // the one connection.
    std::thread([&] { ASSERT_EQ(LockNamedMutex(mutex, 0), LockOutcome::acquired); }).join();
    EXPECT_EQ(LockNamedMutex(mutex, 1'000), LockOutcome::acquired_owner_died);
    EXPECT_EQ(other.Lock(0), "timed_out");
    EXPECT_TRUE(UnlockNamedMutex(mutex));
    EXPECT_EQ(other.Lock(0), "acquired");
    EXPECT_EQ(other.Unlock(), "unlocked");
    // To the other party.
    std::thread([&] { ASSERT_EQ(LockNamedMutex(mutex, 0), LockOutcome::acquired); }).join();
    EXPECT_EQ(other.Lock(1'000), "acquired_owner_died");
    EXPECT_EQ(LockNamedMutex(mutex, 0), LockOutcome::timed_out);
    EXPECT_EQ(other.Unlock(), "unlocked");
    EXPECT_EQ(LockNamedMutex(mutex, 0), LockOutcome::acquired);
    EXPECT_EQ(other.Lock(0), "timed_out");
    EXPECT_TRUE(UnlockNamedMutex(mutex));
    EXPECT_EQ(other.Lock(0), "acquired");
    EXPECT_EQ(other.Unlock(), "unlocked");
}

class NamedMutexBehaviour : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(image_.IsAttached()) << image_.failure;
        mutex_ = image_.mutex;
        if (GetParam().party == Party::thread) {
            other_ = std::make_unique<OtherThread>(mutexName_);
        } else {
            other_ = std::make_unique<OtherProcess>(mappingName_, mutexName_);
        }
    }

    // The mutex is first made as an image's, so that another process can
    // attach to it; every call below goes straight to platform.h.
    const std::string mappingName_ = UniqueObjectName("map");
    const std::string mutexName_ = UniqueObjectName("mtx");
    ImageZ image_{mappingName_.c_str(), mutexName_.c_str(), 16, 16, false};
    NamedMutex* mutex_ = nullptr;
    std::unique_ptr<OtherParty> other_;
};

TEST_P(NamedMutexBehaviour, HoldsToTheContract) {
    OtherParty& other = *other_;
    switch (GetParam().behaviour) {
        case Behaviour::recursion:
            // The owner may acquire again; each acquisition needs its own
            // release, and the mutex is free only after the last.
            ASSERT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::acquired);
            EXPECT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::acquired);
            EXPECT_EQ(LockNamedMutex(mutex_, kWaitForever), LockOutcome::acquired);
            EXPECT_EQ(other.Lock(0), "timed_out");
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            EXPECT_EQ(other.Lock(0), "timed_out");
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            // Every acquisition is released: one more release has nothing to
            // give up, and says which call refused.
            EXPECT_FALSE(UnlockNamedMutex(mutex_));
            EXPECT_TRUE(LastSystemError().Failed());
            EXPECT_NE(LastSystemError().code, 0) << LastSystemError();
            EXPECT_EQ(other.Lock(0), "acquired");
            EXPECT_EQ(other.Unlock(), "unlocked");
            break;

        case Behaviour::timeout:
            // A held mutex times out for others, whether they try once or
            // wait a while, and is theirs once released.
            ASSERT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::acquired);
            EXPECT_EQ(other.Lock(0), "timed_out");
            EXPECT_EQ(other.Lock(30), "timed_out");
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            EXPECT_EQ(other.Lock(30), "acquired");
            EXPECT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::timed_out);
            EXPECT_EQ(LockNamedMutex(mutex_, 30), LockOutcome::timed_out);
            EXPECT_EQ(other.Unlock(), "unlocked");
            EXPECT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::acquired);
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            break;

        case Behaviour::wait_without_limit: {
            // A wait without limit returns when the owner releases, not before.
            ASSERT_EQ(other.Lock(0), "acquired");
            LockOutcome waited = LockOutcome::failed;
            std::atomic<bool> returned{false};
            std::thread waiter([&] {
                waited = LockNamedMutex(mutex_, kWaitForever);
                returned = true;
                if (IsAcquired(waited)) UnlockNamedMutex(mutex_);
            });
            PauseBriefly();
            EXPECT_FALSE(returned) << "the wait returned while the other party held the mutex";
            EXPECT_EQ(other.Unlock(), "unlocked");
            waiter.join();
            EXPECT_EQ(waited, LockOutcome::acquired);
            break;
        }

        case Behaviour::thread_ended_holding:
            ExpectAThreadThatEndedHoldingItHandsItOn(mutex_, other);
            break;

        case Behaviour::unlock_by_non_owner:
            // Releasing from a thread that does not own the mutex fails, says
            // which call refused, and the mutex stays with its owner.
            ASSERT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::acquired);
            std::thread([&] {
                EXPECT_FALSE(UnlockNamedMutex(mutex_));
                EXPECT_TRUE(LastSystemError().Failed());
                EXPECT_NE(LastSystemError().code, 0) << LastSystemError();
                EXPECT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::timed_out)
                    << "another thread of the owner's process must not get it either";
            }).join();
            // Nor does the other party's release take it from its owner.
            if (const std::string answer = other.Unlock(); GetParam().party == Party::thread) {
                EXPECT_EQ(answer, "refused");
            }
            EXPECT_EQ(other.Lock(0), "timed_out");
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            EXPECT_EQ(other.Lock(0), "acquired");
            EXPECT_EQ(other.Unlock(), "unlocked");
            EXPECT_EQ(LockNamedMutex(mutex_, 0), LockOutcome::acquired) << "the other party's release took effect";
            EXPECT_TRUE(UnlockNamedMutex(mutex_));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NamedMutexBehaviour,
    ::testing::Values(Row{"RecursionAgainstAThread", Behaviour::recursion, Party::thread},
                      Row{"RecursionAgainstAProcess", Behaviour::recursion, Party::process},
                      Row{"TimeoutAgainstAThread", Behaviour::timeout, Party::thread},
                      Row{"TimeoutAgainstAProcess", Behaviour::timeout, Party::process},
                      Row{"WaitWithoutLimitAgainstAThread", Behaviour::wait_without_limit, Party::thread},
                      Row{"WaitWithoutLimitAgainstAProcess", Behaviour::wait_without_limit, Party::process},
                      Row{"ThreadEndedHoldingAgainstAThread", Behaviour::thread_ended_holding, Party::thread},
                      Row{"ThreadEndedHoldingAgainstAProcess", Behaviour::thread_ended_holding, Party::process},
                      Row{"UnlockByNonOwnerAgainstAThread", Behaviour::unlock_by_non_owner, Party::thread},
                      Row{"UnlockByNonOwnerAgainstAProcess", Behaviour::unlock_by_non_owner, Party::process}),
    [](const auto& info) { return std::string{info.param.name}; });

// No mutex at all: every call fails at once, waiting on nothing.
TEST(NamedMutexWithoutObject, FailsEveryCall) {
    EXPECT_EQ(LockNamedMutex(nullptr, 0), LockOutcome::failed);
    EXPECT_EQ(LockNamedMutex(nullptr, kWaitForever), LockOutcome::failed);
    EXPECT_FALSE(UnlockNamedMutex(nullptr));
    EXPECT_EQ(OpenNamedMutex(UniqueObjectName("missing").c_str()), nullptr);
    EXPECT_TRUE(LastSystemError().Failed()) << "opening a missing mutex names the call that failed";
}

}  // namespace
}  // namespace orvane::platform
