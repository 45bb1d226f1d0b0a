// What the POSIX objects behind a shared image look like in /dev/shm: when
// they appear and disappear, their modes and sizes, their names, and how a
// record that is not ours is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <thread>

#include "image/block_format.h"
#include "image/image_z.h"
#include "image/shm_names_posix.h"
#include "support/holder_process.h"
#include "support/shared_image_names.h"
#include "support/system_error_print.h"

namespace orvane::image {
namespace {

using platform::CallerNameFromShm;
using platform::LockOutcome;
using platform::ShmKind;
using platform::ShmObjectName;
using testing::HolderProcess;
using testing::CreateImage;
using testing::OpenImage;
using testing::UniqueObjectName;

const std::filesystem::path kShmDirectory = "/dev/shm";

std::string MappingObject(const std::string& callerName) { return *ShmObjectName(ShmKind::mapping, callerName); }
std::string MutexObject(const std::string& callerName) { return *ShmObjectName(ShmKind::mutex, callerName); }

// The file behind an object name ("/orvane.map.x" -> /dev/shm/orvane.map.x).
std::filesystem::path FileOf(const std::string& objectName) { return kShmDirectory / objectName.substr(1); }

bool Exists(const std::string& objectName) {
    struct stat status {};
    return stat(FileOf(objectName).c_str(), &status) == 0;
}

struct stat StatusOf(const std::string& objectName) {
    struct stat status {};
    EXPECT_EQ(stat(FileOf(objectName).c_str(), &status), 0) << objectName << ": errno " << errno;
    return status;
}

// The entries of /dev/shm whose names contain `token` (other tests run in
// parallel and make entries of their own).
std::set<std::string> ShmEntriesWith(const std::string& token) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(kShmDirectory)) {
        const std::string name = entry.path().filename().string();
        if (name.find(token) != std::string::npos) entries.insert(name);
    }
    return entries;
}

struct ObjectNames : testing::ImageObjectNames {
    std::string mappingObject() const { return MappingObject(mapping); }
    std::string mutexObject() const { return MutexObject(mutex); }
    bool AnyExists() const { return Exists(mappingObject()) || Exists(mutexObject()); }
    bool BothExist() const { return Exists(mappingObject()) && Exists(mutexObject()); }
};

// A shm object made by hand, as a peer that does not follow the protocol (or
// one that died half-way) would leave it. Removed at the end of the test.
//
// It is held from the start: every process of our user that creates or opens
// an image removes the objects nobody holds, and tests of other build trees
// run beside this one. It is made open to the group until the lock is taken,
// which keeps those sweeps off it in the moment between the two.
class HandMadeObject {
public:
    HandMadeObject(std::string objectName, std::size_t size, mode_t mode) : name_(std::move(objectName)) {
        fd_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
        EXPECT_GE(fd_, 0) << "shm_open(" << name_ << "): errno " << errno;
        if (fd_ < 0) return;
        EXPECT_EQ(fchmod(fd_, 0660), 0) << "fchmod: errno " << errno;
        Hold();
        EXPECT_EQ(fchmod(fd_, mode), 0) << "fchmod: errno " << errno;
        EXPECT_EQ(ftruncate(fd_, static_cast<off_t>(size)), 0) << "ftruncate: errno " << errno;
    }
    ~HandMadeObject() {
        if (fd_ >= 0) close(fd_);
        shm_unlink(name_.c_str());
    }

    void Write(std::size_t offset, std::uint32_t value) {
        EXPECT_EQ(pwrite(fd_, &value, sizeof value, static_cast<off_t>(offset)), static_cast<ssize_t>(sizeof value));
    }
    // Holds the object the way every protocol participant does (as it does
    // from the start), or lets go of it, so that it is what a crash leaves.
    void Hold() { EXPECT_EQ(flock(fd_, LOCK_SH), 0) << "flock: errno " << errno; }
    void LetGo() { EXPECT_EQ(flock(fd_, LOCK_UN), 0) << "flock: errno " << errno; }
    ino_t Inode() const {
        struct stat status {};
        fstat(fd_, &status);
        return status.st_ino;
    }

private:
    std::string name_;
    int fd_ = -1;
};

// The mutex record's layout, as docs/shared-objects.md gives it.
constexpr std::uint32_t kMutexMagic = 0x4D56524Fu;
constexpr std::size_t kMutexRecordSize = 128;

// ---------------------------------------------------------------------------
// Lifetime

TEST(ShmLifetime, ObjectsLiveWhileAnyProcessHoldsThemAndGoWithTheLastHolder) {
    const ObjectNames names;
    auto image = CreateImage(names, 16, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    ASSERT_TRUE(names.BothExist());

    HolderProcess holder;
    ASSERT_EQ(holder.Open(names.mapping, names.mutex), "attached");
    image.reset();
    EXPECT_TRUE(names.BothExist()) << "the holder still holds them";

    EXPECT_EQ(holder.Ask("release"), "released");
    EXPECT_FALSE(names.AnyExists());
    EXPECT_EQ(holder.Exit(), 0);
}

TEST(ShmLifetime, FailedConstructionLeavesNoObjectBehind) {
    const ObjectNames names;
    // The mutex is created before the mapping is refused as too small.
    HolderProcess holder;
    const ObjectNames other{names.mapping, UniqueObjectName("mtx")};
    ASSERT_EQ(holder.Create(other.mapping, other.mutex, 16, 16), "attached");

    const auto image = CreateImage(names, 32, 32);
    EXPECT_FALSE(image->IsAttached());
    EXPECT_FALSE(Exists(names.mutexObject()));
    EXPECT_EQ(holder.Ask("release"), "released");
    EXPECT_FALSE(other.AnyExists());
}

TEST(ShmLifetime, HolderKilledWhileLockingIsCleanedUpByTheLastCloser) {
    const ObjectNames names;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(names.mapping, names.mutex, 16, 16), "attached");
    auto image = OpenImage(names);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    ASSERT_EQ(holder.Lock(0), "acquired");
    holder.Kill();

    EXPECT_TRUE(names.BothExist());
    EXPECT_EQ(image->Lock(0), LockOutcome::acquired_owner_died);
    image->Unlock();
    image.reset();
    EXPECT_FALSE(names.AnyExists());
}

struct StaleCase {
    const char* behaviour;
    bool create;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const StaleCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ObjectsOfAKilledSoleHolder : public ::testing::TestWithParam<StaleCase> {};

TEST_P(ObjectsOfAKilledSoleHolder, AreTreatedAsGone) {
    const ObjectNames names;
    HolderProcess holder;
    ASSERT_EQ(holder.Create(names.mapping, names.mutex, 16, 16), "attached");
    ASSERT_EQ(holder.Ask("mark"), "marked");
    ASSERT_EQ(holder.Lock(0), "acquired");
    const ino_t staleMapping = StatusOf(names.mappingObject()).st_ino;
    // Nobody is left to remove them; any process of our user that creates or
    // opens an image from now on may (and the next of ours does).
    holder.Kill();

    if (!GetParam().create) {
        // As on Windows, where they ended with their last handle.
        const auto image = OpenImage(names);
        EXPECT_FALSE(image->IsAttached());
        EXPECT_FALSE(Exists(names.mutexObject())) << "the opener removes what nobody holds";
        // The mapping is never reached once the mutex is found gone; it went
        // with the rest of what nobody held, and stays gone.
        const ObjectNames live;
        const auto other = CreateImage(live, 16, 16);
        ASSERT_TRUE(other->IsAttached()) << other->failure;
        const auto staleMappingOnly = OpenImage({names.mapping, live.mutex});
        EXPECT_FALSE(staleMappingOnly->IsAttached());
        EXPECT_FALSE(names.AnyExists());
        return;
    }
    // Larger than the stale mapping, which would be refused if it were reused.
    auto image = CreateImage(names, 32, 32);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_NE(StatusOf(names.mappingObject()).st_ino, staleMapping);
    EXPECT_EQ(StatusOf(names.mappingObject()).st_size, BlockSize(32, 32));
    EXPECT_EQ(image->Lock(0), LockOutcome::acquired) << "a fresh mutex has no dead owner";
    image->Unlock();
    image.reset();
    EXPECT_FALSE(names.AnyExists());
}

INSTANTIATE_TEST_SUITE_P(Rows, ObjectsOfAKilledSoleHolder,
                         ::testing::Values(StaleCase{"WhenOpened", false}, StaleCase{"WhenCreated", true}),
                         [](const auto& info) { return std::string{info.param.behaviour}; });

// ---------------------------------------------------------------------------
// Modes and sizes

class ObjectsUnderUmask : public ::testing::TestWithParam<mode_t> {};

TEST_P(ObjectsUnderUmask, AreReadableAndWritableByTheOwnerOnly) {
    const ObjectNames names;
    const mode_t previous = umask(GetParam());
    const auto image = CreateImage(names, 16, 16);
    umask(previous);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_EQ(StatusOf(names.mappingObject()).st_mode & 07777, 0600u);
    EXPECT_EQ(StatusOf(names.mutexObject()).st_mode & 07777, 0600u);
    EXPECT_EQ(StatusOf(names.mappingObject()).st_uid, geteuid());
}

INSTANTIATE_TEST_SUITE_P(Rows, ObjectsUnderUmask, ::testing::Values(0000, 0022, 0077, 0277),
                         [](const auto& info) { return "Umask0" + std::to_string(info.param / 64) +
                                                       std::to_string(info.param / 8 % 8) +
                                                       std::to_string(info.param % 8); });

TEST(ShmObjects, MappingHasTheBlockSizeAndTheMutexItsRecordSize) {
    const ObjectNames names;
    const auto image = CreateImage(names, 16, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_EQ(StatusOf(names.mappingObject()).st_size, 37'904);
    EXPECT_EQ(image->capacity, 37'904u);
    EXPECT_EQ(StatusOf(names.mutexObject()).st_size, static_cast<off_t>(kMutexRecordSize));
}

TEST(ShmObjects, BlockLargerThanSharedMemoryCanHoldIsRefusedAtCreation) {
    // The largest usable dimensions: 36 * 46336^2 + 1040 bytes, about 77 GB.
    constexpr std::int32_t kEdge = 46'320;
    static_assert(IsUsableDimensions(kEdge, kEdge));
    struct statvfs shm {};
    ASSERT_EQ(statvfs(kShmDirectory.c_str(), &shm), 0);
    const std::uint64_t capacity = std::uint64_t{shm.f_blocks} * shm.f_frsize;
    if (capacity >= static_cast<std::uint64_t>(BlockSize(kEdge, kEdge))) {
        GTEST_SKIP() << "/dev/shm could hold the block; reserving it would take that much memory";
    }

    const ObjectNames names;
    const auto image = CreateImage(names, kEdge, kEdge);
    EXPECT_FALSE(image->IsAttached()) << "it would have died clearing a block it cannot hold";
    EXPECT_EQ(image->mapping, nullptr);
    EXPECT_FALSE(names.AnyExists());
}

TEST(ShmObjects, MappingAndMutexOfTheSameNameAreTwoObjects) {
    const std::string name = UniqueObjectName("both");
    const auto image = std::make_unique<ImageZ>(name.c_str(), name.c_str(), 16, 16, false);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_TRUE(Exists(MappingObject(name)));
    EXPECT_TRUE(Exists(MutexObject(name)));
    const auto opened = std::make_unique<ImageZ>(name.c_str(), name.c_str(), 0, 0, true);
    EXPECT_TRUE(opened->IsAttached()) << opened->failure;
}

// ---------------------------------------------------------------------------
// Names

struct HostileNameCase {
    const char* behaviour;
    std::string suffix;  // appended to a unique test name
    bool accepted;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const HostileNameCase& row, std::ostream* out) { *out << row.behaviour; }
};

class HostileName : public ::testing::TestWithParam<HostileNameCase> {};

TEST_P(HostileName, StaysInsideTheShmNamespaceOrIsRefused) {
    const HostileNameCase& row = GetParam();
    // Safe bytes only, so it appears unescaped in every object name made from it.
    const std::string token = UniqueObjectName("hostile");
    const std::string name = token + row.suffix;
    ASSERT_TRUE(ShmEntriesWith(token).empty());

    auto image = std::make_unique<ImageZ>(name.c_str(), name.c_str(), 16, 16, false);
    ASSERT_EQ(image->IsAttached(), row.accepted);
    const auto added = ShmEntriesWith(token);
    if (row.accepted) {
        // Exactly our two files, directly in /dev/shm, each leading back to the name.
        const std::set<std::string> expected{MappingObject(name).substr(1), MutexObject(name).substr(1)};
        EXPECT_EQ(added, expected);
        EXPECT_EQ(CallerNameFromShm(ShmKind::mapping, MappingObject(name)), name);
        EXPECT_EQ(CallerNameFromShm(ShmKind::mutex, MutexObject(name)), name);
        const auto opened = std::make_unique<ImageZ>(name.c_str(), name.c_str(), 0, 0, true);
        EXPECT_TRUE(opened->IsAttached()) << opened->failure;
    } else {
        EXPECT_TRUE(added.empty());
    }
    image.reset();
    EXPECT_TRUE(ShmEntriesWith(token).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileName,
    ::testing::Values(HostileNameCase{"Slash", "/", true},
                      HostileNameCase{"ParentDirectory", "/../../tmp/escaped", true},
                      HostileNameCase{"DotDot", "..", true},
                      HostileNameCase{"Backslash", "\\Global\\x", true},
                      HostileNameCase{"ControlBytes", "\x01\t\n\x7f", true},
                      HostileNameCase{"PercentAlready", "%2F%", true},
                      HostileNameCase{"NonAsciiUtf8", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true},
                      HostileNameCase{"ThreeHundredCharacters", std::string(300, 'a'), false},
                      HostileNameCase{"TooLongOnlyOnceEscaped", std::string(100, '/'), false}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(ShmNames, EmptyNameGivesNoObject) {
    const auto image = std::make_unique<ImageZ>("", "", 16, 16, false);
    EXPECT_FALSE(image->IsAttached());
    EXPECT_EQ(image->mutex, nullptr);
}

// ---------------------------------------------------------------------------
// Records that are not ours

struct ForeignRecordCase {
    const char* behaviour;
    std::size_t size;
    std::uint32_t magic;
    std::uint32_t formatVersion;
    std::uint32_t mutexSize;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const ForeignRecordCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ForeignMutexRecordHeldByAnother : public ::testing::TestWithParam<ForeignRecordCase> {};

TEST_P(ForeignMutexRecordHeldByAnother, IsRefusedAndLeftAlone) {
    const ForeignRecordCase& row = GetParam();
    const ObjectNames names;
    HandMadeObject record(names.mutexObject(), row.size, 0600);
    if (row.size >= 16) {
        record.Write(4, row.formatVersion);
        record.Write(8, 64);
        record.Write(12, row.mutexSize);
        record.Write(0, row.magic);
    }
    record.Hold();

    {
        const auto created = CreateImage(names, 16, 16);
        EXPECT_FALSE(created->IsAttached());
        EXPECT_EQ(created->mutex, nullptr);
        const auto opened = OpenImage(names);
        EXPECT_FALSE(opened->IsAttached());
    }
    EXPECT_EQ(StatusOf(names.mutexObject()).st_ino, record.Inode()) << "not ours to remove";
    EXPECT_FALSE(Exists(names.mappingObject()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForeignMutexRecordHeldByAnother,
    ::testing::Values(
        ForeignRecordCase{"WrongMagic", kMutexRecordSize, 0xDEADBEEFu, 1, sizeof(pthread_mutex_t)},
        ForeignRecordCase{"NewerFormatVersion", kMutexRecordSize, kMutexMagic, 2, sizeof(pthread_mutex_t)},
        ForeignRecordCase{"OtherMutexSize", kMutexRecordSize, kMutexMagic, 1, sizeof(pthread_mutex_t) + 8},
        ForeignRecordCase{"TooSmall", 16, kMutexMagic, 1, sizeof(pthread_mutex_t)}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(ForeignMutexRecord, NobodyHoldsItSoItIsReplaced) {
    const ObjectNames names;
    HandMadeObject record(names.mutexObject(), kMutexRecordSize, 0600);
    record.Write(0, 0xDEADBEEFu);
    record.LetGo();
    auto image = CreateImage(names, 16, 16);
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_NE(StatusOf(names.mutexObject()).st_ino, record.Inode());
    EXPECT_EQ(image->Lock(0), LockOutcome::acquired);
    image->Unlock();
}

TEST(ForeignMutexRecord, UnfinishedRecordStillHeldByAPeerIsReplacedOnceThePeerLetsGo) {
    // Its creator died initialising it while a peer was waiting; the peer
    // finds it unfinished and lets go, which this thread plays.
    const ObjectNames names;
    HandMadeObject record(names.mutexObject(), kMutexRecordSize, 0600);  // magic still 0
    record.Hold();
    auto creating = std::async(std::launch::async, [&] { return CreateImage(names, 16, 16); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    record.LetGo();
    const auto image = creating.get();
    ASSERT_TRUE(image->IsAttached()) << image->failure;
    EXPECT_NE(StatusOf(names.mutexObject()).st_ino, record.Inode());
}

struct ForeignModeCase {
    const char* behaviour;
    bool mutexKind;
    mode_t mode;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const ForeignModeCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ObjectOpenToOthers : public ::testing::TestWithParam<ForeignModeCase> {};

TEST_P(ObjectOpenToOthers, IsNeitherUsedNorRemoved) {
    const ForeignModeCase& row = GetParam();
    const ObjectNames names;
    const std::string objectName = row.mutexKind ? names.mutexObject() : names.mappingObject();
    HandMadeObject object(objectName, row.mutexKind ? kMutexRecordSize : 37'904, row.mode);

    const auto created = CreateImage(names, 16, 16);
    EXPECT_FALSE(created->IsAttached());
    EXPECT_EQ(StatusOf(objectName).st_ino, object.Inode());
}

INSTANTIATE_TEST_SUITE_P(Rows, ObjectOpenToOthers,
                         ::testing::Values(ForeignModeCase{"MappingReadableByOthers", false, 0644},
                                           ForeignModeCase{"MappingWritableByGroup", false, 0660},
                                           ForeignModeCase{"MutexWritableByAll", true, 0666}),
                         [](const auto& info) { return std::string{info.param.behaviour}; });

}  // namespace
}  // namespace orvane::image
