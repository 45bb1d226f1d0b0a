// Nothing stays in /dev/shm once nobody can use it: a process that ends
// normally without releasing its images gives their names up at exit, and
// what a killed process leaves goes at the next create or open of any name.
// What someone still holds is never removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

#include "image/image_z.h"
#include "image/shm_names_posix.h"
#include "support/holder_process.h"
#include "support/shared_image_names.h"
#include "support/system_error_print.h"

namespace orvane::image {
namespace {

using platform::ShmKind;
using platform::ShmObjectName;
using testing::HolderProcess;
using testing::UniqueObjectName;

struct ObjectNames : testing::ImageObjectNames {
    static bool Exists(const std::string& objectName) {
        struct stat status {};
        return stat(("/dev/shm" + objectName).c_str(), &status) == 0;
    }
    bool MappingExists() const { return Exists(*ShmObjectName(ShmKind::mapping, mapping)); }
    bool MutexExists() const { return Exists(*ShmObjectName(ShmKind::mutex, mutex)); }
    bool AnyExists() const { return MappingExists() || MutexExists(); }
    bool BothExist() const { return MappingExists() && MutexExists(); }
};

std::unique_ptr<ImageZ> Make(const ObjectNames& names, bool opening) {
    return std::make_unique<ImageZ>(names.mapping.c_str(), names.mutex.c_str(), 16, 16, opening);
}

// ---------------------------------------------------------------------------
// Exit

struct ExitCase {
    const char* behaviour;
    bool lockedAtExit;
    bool busyAtExit;  // another thread still working on the block as the process exits
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const ExitCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ProcessEndingNormallyWithoutRelease : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessEndingNormallyWithoutRelease, LeavesNothingBehind) {
    const ObjectNames names;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(names.mapping, names.mutex, 16, 16), "attached");
    if (GetParam().lockedAtExit) {
        ASSERT_EQ(holder.Lock(0), "acquired");
    }
    if (GetParam().busyAtExit) {
        ASSERT_EQ(holder.Ask("busy"), "busy");
    }
    ASSERT_TRUE(names.BothExist());

    ASSERT_TRUE(holder.Send("quit"));
    EXPECT_EQ(holder.Wait(), 0) << "the exit must not crash, whatever other threads are doing";
    EXPECT_FALSE(names.AnyExists());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProcessEndingNormallyWithoutRelease,
    ::testing::Values(ExitCase{"Idle", false, false}, ExitCase{"HoldingTheMutex", true, false},
                      ExitCase{"WhileAnotherThreadWritesTheBlock", false, true}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(ProcessEndingNormallyWithoutRelease, LeavesWhatOthersStillHoldToThem) {
    const ObjectNames names;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(names.mapping, names.mutex, 16, 16), "attached");
    auto image = Make(names, true);
    ASSERT_TRUE(image->IsAttached()) << image->failure;

    ASSERT_TRUE(holder.Send("quit"));
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(names.BothExist());
    // Still one image: a newcomer meets ours.
    image->header->progress = 0.75f;
    const auto newcomer = Make(names, true);
    ASSERT_TRUE(newcomer->IsAttached()) << newcomer->failure;
    EXPECT_EQ(newcomer->header->progress, 0.75f);
}

// ---------------------------------------------------------------------------
// Sweep

struct SweepCase {
    const char* behaviour;
    bool opening;  // the next use is an open (of a name that does not exist), else a create
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const SweepCase& row, std::ostream* out) { *out << row.behaviour; }
};

class LeftoversOfAKilledProcess : public ::testing::TestWithParam<SweepCase> {};

TEST_P(LeftoversOfAKilledProcess, GoAtTheNextUseOfAnyName) {
    const ObjectNames killed;
    {
        HolderProcess holder;
        ASSERT_EQ(holder.Create(killed.mapping, killed.mutex, 16, 16), "attached");
        ASSERT_EQ(holder.Lock(0), "acquired");
        holder.Kill();
    }
    // (Any process of our user that creates or opens an image from now on
    // may remove them; the next use of ours certainly does.)
    const ObjectNames other;
    const auto image = Make(other, GetParam().opening);
    EXPECT_EQ(image->IsAttached(), !GetParam().opening);
    EXPECT_FALSE(killed.AnyExists());
}

INSTANTIATE_TEST_SUITE_P(Rows, LeftoversOfAKilledProcess,
                         ::testing::Values(SweepCase{"Creating", false}, SweepCase{"Opening", true}),
                         [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(Sweep, LeavesObjectsThatSomeoneHolds) {
    const ObjectNames live;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(live.mapping, live.mutex, 16, 16), "attached");
    ASSERT_EQ(holder.Ask("mark"), "marked");

    const ObjectNames other;
    const auto image = Make(other, false);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_TRUE(live.BothExist());
    EXPECT_EQ(holder.Ask("header"), "16 16 0 0.5");
}

TEST(Sweep, LeavesObjectsThatAreNotOursAlone) {
    // Made under one of our names but open to the group: not made by the
    // protocol, so not ours to remove (nor to use), even though nobody holds it.
    const std::string object = *ShmObjectName(ShmKind::mapping, UniqueObjectName("group"));
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    ASSERT_GE(fd, 0) << "errno " << errno;
    ASSERT_EQ(fchmod(fd, 0660), 0);
    close(fd);

    const ObjectNames other;
    const auto image = Make(other, false);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_TRUE(ObjectNames::Exists(object));
    shm_unlink(object.c_str());
}

}  // namespace
}  // namespace orvane::image
