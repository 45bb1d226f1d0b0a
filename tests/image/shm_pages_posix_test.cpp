// Creating or attaching on a shared memory that cannot hold the block fails;
// it never kills the process with SIGBUS on the first write. Each case runs
// in a child process with a small /dev/shm of its own (a tmpfs in a private
// mount namespace), so it can be filled without touching the machine's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "image/block_format.h"
#include "image/image_z.h"
#include "image/shm_names_posix.h"
#include "support/holder_process.h"
#include "support/private_shm_posix.h"

namespace orvane::image {
namespace {

using platform::ShmKind;
using platform::ShmObjectName;
using testing::RunWithPrivateShm;
using testing::UniqueObjectName;

constexpr std::uint64_t kShmBytes = 1 << 20;  // 256 pages
constexpr std::int32_t kEdge = 128;           // a block of 747,536 bytes: fits once, not with a filler

// A mapping as a peer made it that sized it with ftruncate alone: no pages
// yet. The peer holds it (its shared flock, on a descriptor of its own).
int PeerMappingWithoutPages(const std::string& callerName, std::uint64_t size) {
    const auto object = ShmObjectName(ShmKind::mapping, callerName);
    const int fd = shm_open(object->c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0 || flock(fd, LOCK_SH) != 0 ||
        ftruncate(fd, static_cast<off_t>(size)) != 0)
        return -1;
    return fd;
}

struct FullShmCase {
    const char* behaviour;
    // Sets the scene in the private /dev/shm and makes the image; 0 when the
    // image failed as it should and left the scene as it was.
    std::function<int()> body;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const FullShmCase& row, std::ostream* out) { *out << row.behaviour; }
};

int CreateOverAPeersMappingWithoutPages() {
    const std::string mapping = UniqueObjectName("map");
    const std::string mutex = UniqueObjectName("mtx");
    // The mutex exists, made with its page while there was room.
    const ImageZ mutexHolder(UniqueObjectName("other").c_str(), mutex.c_str(), 16, 16, false);
    if (!mutexHolder.IsAttached()) return 10;
    const int peer = PeerMappingWithoutPages(mapping, static_cast<std::uint64_t>(BlockSize(kEdge, kEdge)));
    if (peer < 0) return 11;
    if (!testing::FillFileSystem("/dev/shm", "filler")) return 12;

    const ImageZ image(mapping.c_str(), mutex.c_str(), kEdge, kEdge, false);
    if (image.IsAttached() || image.mapping != nullptr) return 1;
    struct stat status {};
    if (fstat(peer, &status) != 0 || status.st_size != BlockSize(kEdge, kEdge)) return 2;  // the peer's, as it was
    return 0;
}

// As a producer that made the image with ftruncate alone and wrote only its
// header (which gave the first page), then attached to by us.
int AttachToAPeersMappingWithoutPages() {
    const std::string mapping = UniqueObjectName("map");
    const std::string mutex = UniqueObjectName("mtx");
    const ImageZ mutexHolder(UniqueObjectName("other").c_str(), mutex.c_str(), 16, 16, false);
    if (!mutexHolder.IsAttached()) return 10;
    const int peer = PeerMappingWithoutPages(mapping, static_cast<std::uint64_t>(BlockSize(kEdge, kEdge)));
    const ImageHeader header{kEdge, kEdge, 1, 0.0f};
    if (peer < 0 || pwrite(peer, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 11;
    if (!testing::FillFileSystem("/dev/shm", "filler")) return 12;

    ImageZ image(mapping.c_str(), mutex.c_str(), 0, 0, true);
    if (image.IsAttached()) {
        image.Clear();  // what the union does to B: faults when the pages are missing
        return 1;
    }
    return image.mapping == nullptr && image.mutex == nullptr ? 0 : 1;
}

int CreateANewMutexOnAFullShm() {
    if (!testing::FillFileSystem("/dev/shm", "filler")) return 12;
    const std::string mutex = UniqueObjectName("mtx");
    const ImageZ image(UniqueObjectName("map").c_str(), mutex.c_str(), 16, 16, false);
    if (image.IsAttached() || image.mutex != nullptr) return 1;
    struct stat status {};
    if (stat(("/dev/shm" + *ShmObjectName(ShmKind::mutex, mutex)).c_str(), &status) == 0) return 2;  // left behind
    return 0;
}

int CreateANewMappingLargerThanTheShm() {
    const std::string mapping = UniqueObjectName("map");
    const ImageZ image(mapping.c_str(), UniqueObjectName("mtx").c_str(), 256, 256, false);  // 2.7 MB
    if (image.IsAttached() || image.mapping != nullptr) return 1;
    struct stat status {};
    if (stat(("/dev/shm" + *ShmObjectName(ShmKind::mapping, mapping)).c_str(), &status) == 0) return 2;
    return 0;
}

class FullSharedMemory : public ::testing::TestWithParam<FullShmCase> {};

TEST_P(FullSharedMemory, FailsTheCallInsteadOfFaulting) {
    const auto end = RunWithPrivateShm(kShmBytes, GetParam().body);
    if (!end.skipReason.empty()) GTEST_SKIP() << "needs a private /dev/shm: " << end.skipReason;
    EXPECT_TRUE(end.Passed()) << end.Describe()
                              << " (1: created or attached, 2: the scene changed, 1x: could not set it up)";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FullSharedMemory,
    ::testing::Values(FullShmCase{"ReusingAPeersMappingThatHasNoPages", CreateOverAPeersMappingWithoutPages},
                      FullShmCase{"AttachingToAPeersMappingThatHasNoPages", AttachToAPeersMappingWithoutPages},
                      FullShmCase{"MakingAMutexRecord", CreateANewMutexOnAFullShm},
                      FullShmCase{"MakingAMappingLargerThanSharedMemory", CreateANewMappingLargerThanTheShm}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(RoomySharedMemory, ReusesAPeersMappingWithoutPagesAndGivesItThem) {
    const auto end = RunWithPrivateShm(kShmBytes, [] {
        const std::string mapping = UniqueObjectName("map");
        const std::string mutex = UniqueObjectName("mtx");
        const int peer = PeerMappingWithoutPages(mapping, static_cast<std::uint64_t>(BlockSize(kEdge, kEdge)));
        if (peer < 0) return 11;
        const ImageZ image(mapping.c_str(), mutex.c_str(), kEdge, kEdge, false);
        if (!image.IsAttached() || image.header->isEmpty != 1) return 1;
        // Every page of the block is there now, so nothing can fault later.
        struct stat status {};
        if (fstat(peer, &status) != 0 || std::uint64_t(status.st_blocks) * 512 < std::uint64_t(BlockSize(kEdge, kEdge)))
            return 3;
        return 0;
    });
    if (!end.skipReason.empty()) GTEST_SKIP() << "needs a private /dev/shm: " << end.skipReason;
    EXPECT_TRUE(end.Passed()) << end.Describe() << " (1: not created, 3: pages missing)";
}

}  // namespace
}  // namespace orvane::image
