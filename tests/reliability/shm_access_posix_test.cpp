// Another user of the machine must not reach our shared images: not read
// them (they hold a customer's render), not write them, not take their
// mutex, and not plant an object of their own under our names. The test
// drops a child process to the unprivileged user "nobody", so it needs root
// (as in CI); otherwise it is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "image/image_z.h"
#include "image/shm_names_posix.h"

namespace orvane::image {
namespace {

using platform::ShmKind;
using platform::ShmObjectName;

struct Nobody {
    uid_t uid;
    gid_t gid;
};

std::optional<Nobody> FindNobody() {
    const passwd* entry = getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return Nobody{entry->pw_uid, entry->pw_gid};
}

// Runs `body` in a child process that has given up root for good; its
// result is the child's exit status (0 = every expectation held), or -1.
int RunAsNobody(const Nobody& nobody, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0) _exit(100);
        if (setuid(0) == 0) _exit(101);  // the drop must be irreversible
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process of that user that runs `body` and then keeps whatever body
// made until told to end; it ends with _exit, leaving what it holds as a
// crash would. Result() is body's result, once it has run.
class NobodyProcess {
public:
    NobodyProcess(const Nobody& nobody, const std::function<int()>& body) {
        if (pipe(report_) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report_[0]);
            close(release_[1]);
            if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0) _exit(100);
            const char result = static_cast<char>(body());
            if (write(report_[1], &result, 1) != 1) _exit(101);
            char ignored;
            while (read(release_[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(report_[1]);
        close(release_[0]);
    }
    ~NobodyProcess() { End(); }
    NobodyProcess(const NobodyProcess&) = delete;
    NobodyProcess& operator=(const NobodyProcess&) = delete;

    int Result() {
        char result = -1;
        return pid_ > 0 && read(report_[0], &result, 1) == 1 ? result : -1;
    }
    void End() {
        if (pid_ <= 0) return;
        close(release_[1]);
        close(report_[0]);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    int report_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
};

struct stat StatusOf(const std::string& objectName) {
    struct stat status {};
    if (stat(("/dev/shm" + objectName).c_str(), &status) != 0) status.st_ino = 0;
    return status;
}

class ShmAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        const auto found = FindNobody();
        if (!found) GTEST_SKIP() << "no unprivileged user 'nobody' on this machine";
        nobody = *found;
    }

    const std::string mappingName = std::string("orvane-test-") + ORVANE_TEST_NAME_TAG + "-shm-access-map-" + std::to_string(getpid());
    const std::string mutexName = std::string("orvane-test-") + ORVANE_TEST_NAME_TAG + "-shm-access-mtx-" + std::to_string(getpid());
    const std::string mappingObject = *ShmObjectName(ShmKind::mapping, mappingName);
    const std::string mutexObject = *ShmObjectName(ShmKind::mutex, mutexName);
    Nobody nobody{};
};

TEST_F(ShmAccess, AnotherUserCanNeitherOpenNorAttachNorReplaceOurImage) {
    ImageZ image(mappingName.c_str(), mutexName.c_str(), 16, 16, false);
    ASSERT_TRUE(image.IsAttached());
    image.header->progress = 0.5f;

    const int result = RunAsNobody(nobody, [&] {
        // Straight at the objects, every way of opening them.
        for (const std::string* object : {&mappingObject, &mutexObject}) {
            for (const int flags : {O_RDONLY, O_RDWR, O_RDWR | O_TRUNC}) {
                const int fd = shm_open(object->c_str(), flags, 0);
                if (fd >= 0 || errno != EACCES) return 1;
            }
            if (shm_unlink(object->c_str()) == 0) return 2;
        }
        // Through the library, as a producer of that user would: our names
        // lead it into its own namespace, where there is nothing to attach
        // to, and where it may make images of its own.
        ImageZ attached(mappingName.c_str(), mutexName.c_str(), 0, 0, true);
        if (attached.IsAttached() || attached.mutex != nullptr || attached.mapping != nullptr) return 3;
        ImageZ created(mappingName.c_str(), mutexName.c_str(), 16, 16, false);
        if (!created.IsAttached() || created.header->progress != 0.0f) return 4;
        return 0;
    });
    EXPECT_EQ(result, 0) << "1: opened an object, 2: removed one, 3: attached, 4: no image of its own";

    // Ours is untouched and still works.
    EXPECT_EQ(image.header->progress, 0.5f);
    EXPECT_EQ(image.header->width, 16);
    EXPECT_TRUE(image.TryLock(0));
    image.Unlock();
    struct stat status {};
    ASSERT_EQ(stat(("/dev/shm" + mappingObject).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, 0u);
}

TEST_F(ShmAccess, ObjectsPlantedUnderOurNamesByAnotherUserAreNeitherUsedNorRemoved) {
    // Another user makes the names first, open to everyone, hoping we write
    // our render into memory they can read, or take a mutex they control.
    const int planted = RunAsNobody(nobody, [&] {
        for (const std::string* object : {&mappingObject, &mutexObject}) {
            const int fd = shm_open(object->c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 1 << 20) != 0) return 1;
            close(fd);
        }
        return 0;
    });
    ASSERT_EQ(planted, 0);

    {
        ImageZ image(mappingName.c_str(), mutexName.c_str(), 16, 16, false);
        EXPECT_FALSE(image.IsAttached());
        ImageZ attached(mappingName.c_str(), mutexName.c_str(), 0, 0, true);
        EXPECT_FALSE(attached.IsAttached());
    }

    for (const std::string* object : {&mappingObject, &mutexObject}) {
        struct stat status {};
        EXPECT_EQ(stat(("/dev/shm" + *object).c_str(), &status), 0) << *object << " was removed";
        EXPECT_EQ(status.st_uid, nobody.uid);
        EXPECT_EQ(status.st_size, 1 << 20) << "a planted object was written to";
        shm_unlink(object->c_str());
    }
}

TEST_F(ShmAccess, AnotherUsersImagesOfTheSameNamesNeitherBlockNorMeetOurs) {
    // Both users' consumers create the same names, A's fixed mutex name among
    // them; the other user's stay live while ours are made, then are left
    // behind as a crash leaves them.
    const std::string mappingA = mappingName + "-A";
    const auto createPair = [&] {
        auto a = std::make_unique<ImageZ>(mappingA.c_str(), "mutexA_unused", 16, 16, false);
        auto b = std::make_unique<ImageZ>(mappingName.c_str(), mutexName.c_str(), 16, 16, false);
        return std::make_pair(std::move(a), std::move(b));
    };
    NobodyProcess theirs(nobody, [&] {
        auto pair = createPair();
        if (!pair.first->IsAttached() || !pair.second->IsAttached()) return 1;
        pair.second->header->progress = 0.25f;
        pair.first.release();  // kept until the process ends
        pair.second.release();
        return 0;
    });
    ASSERT_EQ(theirs.Result(), 0) << "the other user could not create its pair";

    auto ours = createPair();
    ASSERT_TRUE(ours.first->IsAttached()) << "another user's live image took our name";
    ASSERT_TRUE(ours.second->IsAttached()) << "another user's live image took our name";
    EXPECT_EQ(ours.second->header->progress, 0.0f) << "we met their block";

    const std::uint32_t theirUser = nobody.uid;
    const auto theirObject = [&](ShmKind kind, const std::string& name) {
        return *ShmObjectName(kind, name, theirUser);
    };
    const std::string theirObjects[] = {theirObject(ShmKind::mapping, mappingA),
                                        theirObject(ShmKind::mutex, "mutexA_unused"),
                                        theirObject(ShmKind::mapping, mappingName),
                                        theirObject(ShmKind::mutex, mutexName)};
    for (const std::string& object : theirObjects) {
        EXPECT_EQ(StatusOf(object).st_uid, nobody.uid) << object;
    }
    EXPECT_EQ(StatusOf(mappingObject).st_uid, 0u);
    EXPECT_NE(StatusOf(mappingObject).st_ino, StatusOf(theirObjects[2]).st_ino);

    // Left behind by a process that ended without closing: they do not block
    // a create of ours either, and no sweep of ours removes them...
    theirs.End();
    ours = {};
    auto again = createPair();
    EXPECT_TRUE(again.first->IsAttached() && again.second->IsAttached());
    for (const std::string& object : theirObjects) EXPECT_NE(StatusOf(object).st_ino, 0u) << object << " was removed";

    // ...while the next use by their own user does.
    EXPECT_EQ(RunAsNobody(nobody, [&] {
                  ImageZ any((mappingName + "-any").c_str(), (mutexName + "-any").c_str(), 16, 16, false);
                  return any.IsAttached() ? 0 : 1;
              }),
              0);
    // A's mutex of that user is every consumer's of that user (other test runs
    // may hold it now): it goes with its last holder, not by our hand.
    for (const std::string& object : theirObjects) {
        if (object == theirObjects[1]) continue;
        EXPECT_EQ(StatusOf(object).st_ino, 0u) << object << " was left";
        shm_unlink(object.c_str());
    }
}

TEST_F(ShmAccess, AFifoPlantedInOurNamespaceNeitherBlocksNorIsUsed) {
    // A read-only open of a FIFO waits for a writer: the sweep of our
    // leftovers and the name checks open our objects read-only.
    const std::string fifoName = mappingName + "-fifo";
    const std::string fifoFiles[] = {"/dev/shm" + *ShmObjectName(ShmKind::mapping, fifoName),
                                     "/dev/shm" + *ShmObjectName(ShmKind::mutex, fifoName)};
    ASSERT_EQ(RunAsNobody(nobody, [&] {
                  for (const std::string& file : fifoFiles) {
                      if (mkfifo(file.c_str(), 0600) != 0) return 1;
                  }
                  return 0;
              }),
              0);

    auto calls = std::async(std::launch::async, [&] {
        const ImageZ other(mappingName.c_str(), mutexName.c_str(), 16, 16, false);  // sweeps first
        const ImageZ created(fifoName.c_str(), fifoName.c_str(), 16, 16, false);
        const ImageZ attached(fifoName.c_str(), fifoName.c_str(), 0, 0, true);
        return other.IsAttached() && !created.IsAttached() && !attached.IsAttached();
    });
    if (calls.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "a call waited for a writer to the planted FIFO";
        // Be that writer, as often as it takes, so that the test ends.
        while (calls.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            for (const std::string& file : fifoFiles) {
                const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
        }
    }
    EXPECT_TRUE(calls.get()) << "our image must work beside them, and theirs must not be used";
    for (const std::string& file : fifoFiles) {
        struct stat status {};
        EXPECT_EQ(lstat(file.c_str(), &status), 0) << file << " was removed";
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        unlink(file.c_str());
    }
}

}  // namespace
}  // namespace orvane::image
