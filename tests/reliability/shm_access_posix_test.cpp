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
#include <cstdlib>
#include <functional>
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

}  // namespace
}  // namespace orvane::image
