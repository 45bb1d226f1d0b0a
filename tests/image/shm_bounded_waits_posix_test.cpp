// No create or open waits without end for a peer's flock. A peer stopped
// while it holds a lock (SIGSTOP, a debugger) makes the create or open fail
// once its rounds run out; once the peer is gone, the same call works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "image/image_z.h"
#include "image/shm_names_posix.h"
#include "support/holder_process.h"

namespace orvane::image {
namespace {

using platform::ShmKind;
using platform::ShmObjectName;
using testing::UniqueObjectName;

// A peer that took a flock on an object of its own making and was stopped
// there, as a creator stopped in a debugger while initialising, or a peer
// stopped while it held an object whose creator died. Killed at the end; the
// object it leaves is removed.
class StoppedPeer {
public:
    StoppedPeer(std::string objectName, int lock, std::uint64_t size) : name_(std::move(objectName)) {
        pid_ = fork();
        if (pid_ == 0) {
            // Open to the group until locked, so no sweep takes it before.
            const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
            if (fd < 0 || fchmod(fd, 0660) != 0 || flock(fd, lock) != 0 || fchmod(fd, 0600) != 0 ||
                ftruncate(fd, static_cast<off_t>(size)) != 0)
                _exit(1);
            raise(SIGSTOP);
            _exit(0);
        }
        int status = 0;
        while (pid_ > 0 && waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        stopped_ = pid_ > 0 && WIFSTOPPED(status);
    }
    ~StoppedPeer() {
        Kill();
        shm_unlink(name_.c_str());
    }
    StoppedPeer(const StoppedPeer&) = delete;
    StoppedPeer& operator=(const StoppedPeer&) = delete;

    bool Stopped() const { return stopped_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    std::string name_;
    pid_t pid_ = -1;
    bool stopped_ = false;
};

struct StoppedPeerCase {
    const char* behaviour;
    bool mutexKind;  // which of the image's objects the peer holds
    int lock;        // LOCK_EX: stopped initialising it; LOCK_SH: stopped holding an unfinished one
    bool opening;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const StoppedPeerCase& row, std::ostream* out) { *out << row.behaviour; }
};

class PeerStoppedWhileHoldingALock : public ::testing::TestWithParam<StoppedPeerCase> {};

TEST_P(PeerStoppedWhileHoldingALock, DelaysTheCallButNeverBlocksIt) {
    const StoppedPeerCase& row = GetParam();
    const std::string mapping = UniqueObjectName("map");
    const std::string mutex = UniqueObjectName("mtx");
    // Opening reaches the mapping only through a mutex that exists.
    std::unique_ptr<ImageZ> mutexOwner;
    if (row.opening && !row.mutexKind) {
        mutexOwner = std::make_unique<ImageZ>(UniqueObjectName("other").c_str(), mutex.c_str(), 16, 16, false);
        ASSERT_TRUE(mutexOwner->IsAttached());
    }
    const ShmKind kind = row.mutexKind ? ShmKind::mutex : ShmKind::mapping;
    StoppedPeer peer(*ShmObjectName(kind, row.mutexKind ? mutex : mapping), row.lock, 0);
    ASSERT_TRUE(peer.Stopped());

    auto call = std::async(std::launch::async, [&] {
        return std::make_unique<ImageZ>(mapping.c_str(), mutex.c_str(), 16, 16, row.opening);
    });
    // The rounds take about a second; a call still waiting after far longer
    // waits for the peer. Ending the peer lets it return, so the test ends.
    if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the call waited for the stopped peer";
        peer.Kill();
    }
    const auto image = call.get();
    EXPECT_FALSE(image->IsAttached());
    EXPECT_EQ(image->mutex, nullptr);
    EXPECT_EQ(image->mapping, nullptr);

    // Once the peer is gone, what it left is nobody's: the same create works.
    peer.Kill();
    const auto created = std::make_unique<ImageZ>(mapping.c_str(), mutex.c_str(), 16, 16, false);
    EXPECT_TRUE(created->IsAttached());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PeerStoppedWhileHoldingALock,
    ::testing::Values(
        StoppedPeerCase{"CreatingAMutexItIsInitialising", true, LOCK_EX, false},
        StoppedPeerCase{"OpeningAMutexItIsInitialising", true, LOCK_EX, true},
        StoppedPeerCase{"CreatingAMappingItIsInitialising", false, LOCK_EX, false},
        StoppedPeerCase{"OpeningAMappingItIsInitialising", false, LOCK_EX, true},
        StoppedPeerCase{"CreatingAnUnfinishedMutexItHolds", true, LOCK_SH, false},
        StoppedPeerCase{"CreatingAnUnfinishedMappingItHolds", false, LOCK_SH, false}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

}  // namespace
}  // namespace orvane::image
