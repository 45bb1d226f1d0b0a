// Saving where another user of the machine is involved: their files, their
// directories, their links and the temporary names they could take. The
// save must write exactly where a plain write of the path would, keep every
// file's owner, and not be stopped by names another user plants. A child
// process drops to the unprivileged user "nobody" for the side that needs
// it, so the tests need root (as in CI); otherwise they are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/durable_file.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

struct User {
    uid_t uid;
    gid_t gid;
};

std::optional<User> FindNobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return User{entry->pw_uid, entry->pw_gid};
}

// Runs `body` in a child process that has given up root for good. The
// child's exit status, or -1 when it did not exit.
int RunAs(const User& user, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(100);
        if (::setuid(0) == 0) ::_exit(101);  // the drop must be irreversible
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<std::byte> kOldBytes = {std::byte{'o'}, std::byte{'l'}, std::byte{'d'}};
const std::vector<std::byte> kNewBytes = {std::byte{'n'}, std::byte{'e'}, std::byte{'w'}};

SaveOutcome SaveNewBytes(const std::filesystem::path& target) {
    const std::span<const std::byte> parts[] = {kNewBytes};
    return SaveFile(target, parts);
}

// Makes `path` with `bytes` (or a directory when `directory`), owned by
// `owner` and with `mode`.
void Make(const std::filesystem::path& path, uid_t owner, gid_t group, mode_t mode, bool directory = false) {
    if (directory) {
        std::filesystem::create_directory(path);
    } else {
        WriteBytes(path, kOldBytes);
    }
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct stat Lstat(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path << ": errno " << errno;
    return status;
}

std::vector<std::string> Entries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SaveFileWithAnotherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        const auto found = FindNobody();
        if (!found) GTEST_SKIP() << "no unprivileged user 'nobody' on this machine";
        nobody = *found;
    }

    // The outcome of nobody's save of `target`, as SaveFile reported it.
    SaveOutcome SaveAsNobody(const std::filesystem::path& target) {
        const int status = RunAs(nobody, [&] { return static_cast<int>(SaveNewBytes(target)); });
        EXPECT_GE(status, 0);
        EXPECT_LT(status, 100) << "the child could not become nobody";
        return static_cast<SaveOutcome>(status);
    }

    User nobody{};
    TempDir dir;
};

TEST_F(SaveFileWithAnotherUser, WritesNothingIntoAFileItMayNotOpenForWriting) {
    struct Case {
        const char* behaviour;
        bool ownedByNobody;
        mode_t mode;
        mode_t directoryMode;
    };
    const Case cases[] = {
        {"ItsOwnWriteProtectedFileInItsOwnDirectory", true, 0444, 0755},
        {"AnotherUsersWriteProtectedFileInADirectoryEveryoneMayWrite", false, 0444, 0777},
        {"AnotherUsersPrivateFileInADirectoryEveryoneMayWrite", false, 0644, 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const std::filesystem::path place = dir / c.behaviour;
        const uid_t owner = c.ownedByNobody ? nobody.uid : 0;
        const gid_t group = c.ownedByNobody ? nobody.gid : 0;
        Make(place, owner, group, c.directoryMode, true);
        Make(place / "a.dump", owner, group, c.mode);

        EXPECT_EQ(SaveAsNobody(place / "a.dump"), SaveOutcome::not_written);
        EXPECT_EQ(ReadBytes(place / "a.dump"), kOldBytes);
        const struct stat after = Lstat(place / "a.dump");
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(Entries(place), std::vector<std::string>{"a.dump"});
    }
}

TEST_F(SaveFileWithAnotherUser, SavesAFileItMayWriteInPlaceWhereReplacingItIsRefusedOrWouldChangeItsOwner) {
    struct Case {
        const char* behaviour;
        bool fileOwnedByNobody;
        mode_t fileMode;
        bool directoryOwnedByNobody;
        mode_t directoryMode;
    };
    const Case cases[] = {
        // No temporary file can be made beside it.
        {"ItsOwnFileInADirectoryItMayNotWrite", true, 0644, false, 0755},
        // A replacement would be nobody's file; the file stays root's.
        {"AnotherUsersFileEveryoneMayWriteInADirectoryEveryoneMayWrite", false, 0666, false, 0777},
        {"AnotherUsersFileEveryoneMayWriteInItsOwnDirectory", false, 0666, true, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const std::filesystem::path place = dir / c.behaviour;
        Make(place, c.directoryOwnedByNobody ? nobody.uid : 0, c.directoryOwnedByNobody ? nobody.gid : 0,
             c.directoryMode, true);
        const uid_t owner = c.fileOwnedByNobody ? nobody.uid : 0;
        Make(place / "a.dump", owner, c.fileOwnedByNobody ? nobody.gid : 0, c.fileMode);
        const ino_t before = Lstat(place / "a.dump").st_ino;

        EXPECT_EQ(SaveAsNobody(place / "a.dump"), SaveOutcome::saved_in_place);
        EXPECT_EQ(ReadBytes(place / "a.dump"), kNewBytes);
        const struct stat after = Lstat(place / "a.dump");
        EXPECT_EQ(after.st_ino, before);
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(Entries(place), std::vector<std::string>{"a.dump"});
    }
}

TEST_F(SaveFileWithAnotherUser, SavesThroughALinkInPlaceWhenTheLinkedFilesDirectoryRefusesATemporaryFile) {
    Make(dir / "store", 0, 0, 0755, true);
    Make(dir / "store" / "real.dump", nobody.uid, nobody.gid, 0644);
    Make(dir / "mine", nobody.uid, nobody.gid, 0755, true);
    std::filesystem::create_symlink(dir / "store" / "real.dump", dir / "mine" / "a.dump");

    EXPECT_EQ(SaveAsNobody(dir / "mine" / "a.dump"), SaveOutcome::saved_in_place);
    EXPECT_EQ(ReadBytes(dir / "store" / "real.dump"), kNewBytes);
    EXPECT_TRUE(S_ISLNK(Lstat(dir / "mine" / "a.dump").st_mode));
    EXPECT_EQ(Entries(dir / "mine"), std::vector<std::string>{"a.dump"});
    EXPECT_EQ(Entries(dir / "store"), std::vector<std::string>{"real.dump"});
}

TEST_F(SaveFileWithAnotherUser, WritesNothingThroughALinkToAFileItCannotReach) {
    // The kernel refuses to follow the link (no search permission on the
    // directory it leads into); the link must not be replaced by a file.
    Make(dir / "private", 0, 0, 0700, true);
    Make(dir / "private" / "secret.dump", 0, 0, 0666);
    Make(dir / "mine", nobody.uid, nobody.gid, 0755, true);
    std::filesystem::create_symlink(dir / "private" / "secret.dump", dir / "mine" / "a.dump");

    EXPECT_EQ(SaveAsNobody(dir / "mine" / "a.dump"), SaveOutcome::not_written);
    EXPECT_TRUE(S_ISLNK(Lstat(dir / "mine" / "a.dump").st_mode));
    EXPECT_EQ(ReadBytes(dir / "private" / "secret.dump"), kOldBytes);
    EXPECT_EQ(Entries(dir / "mine"), std::vector<std::string>{"a.dump"});
}

TEST_F(SaveFileWithAnotherUser, IsNotStoppedByTemporaryNamesPlantedInAStickyDirectory) {
    // A shared sticky directory, like /tmp. Another user, who can see our
    // process id, takes every name a writer of this process could once have
    // used, as files and as links into their own directory.
    Make(dir / "shared", 0, 0, 01777, true);
    Make(dir / "theirs", nobody.uid, nobody.gid, 0755, true);
    Make(dir / "shared" / "a.dump", 0, 0, 0644);
    const std::string pid = std::to_string(::getpid());
    const int planted = RunAs(nobody, [&] {
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::string name = ".a.dump." + pid + "." + std::to_string(attempt) + ".tmp";
            const std::filesystem::path path = dir / "shared" / name;
            if (attempt % 2 == 0) {
                std::ofstream(path) << "planted";
            } else if (::symlink((dir / "theirs" / name).c_str(), path.c_str()) != 0) {
                return 1;
            }
        }
        return 0;
    });
    ASSERT_EQ(planted, 0);
    const std::vector<std::string> plantedNames = [&] {
        auto names = Entries(dir / "shared");
        names.erase(std::find(names.begin(), names.end(), "a.dump"));
        return names;
    }();
    ASSERT_EQ(plantedNames.size(), 64u);

    EXPECT_EQ(SaveNewBytes(dir / "shared" / "a.dump"), SaveOutcome::saved_atomically);
    EXPECT_EQ(ReadBytes(dir / "shared" / "a.dump"), kNewBytes);
    auto after = Entries(dir / "shared");
    after.erase(std::find(after.begin(), after.end(), "a.dump"));
    EXPECT_EQ(after, plantedNames);  // neither used nor removed
    EXPECT_TRUE(Entries(dir / "theirs").empty());
}

// Whether the kernel refuses to follow a link in a sticky, world-writable
// directory for anyone but the link's owner and the directory's owner.
bool KernelProtectsLinks() {
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int value = 0;
    return (setting >> value) && value != 0;
}

TEST_F(SaveFileWithAnotherUser, FollowsALinkPlantedInAStickyDirectoryOnlyWhereTheKernelWould) {
    // Another user plants a link where we are about to save, leading to a
    // file of ours. The save must go where the kernel's open goes: nowhere
    // when it protects links, into the file when it does not.
    Make(dir / "shared", 0, 0, 01777, true);
    Make(dir / "precious", 0, 0, 0755, true);
    Make(dir / "precious" / "render.dump", 0, 0, 0644);
    ASSERT_EQ(RunAs(nobody,
                    [&] {
                        return ::symlink((dir / "precious" / "render.dump").c_str(),
                                         (dir / "shared" / "a.dump").c_str());
                    }),
              0);
    const int probe = ::open((dir / "shared" / "a.dump").c_str(), O_WRONLY | O_CLOEXEC);
    const bool kernelFollows = probe >= 0;
    if (kernelFollows) ::close(probe);
    ASSERT_EQ(kernelFollows, !KernelProtectsLinks());

    const SaveOutcome outcome = SaveNewBytes(dir / "shared" / "a.dump");
    EXPECT_TRUE(S_ISLNK(Lstat(dir / "shared" / "a.dump").st_mode));
    if (kernelFollows) {
        EXPECT_EQ(outcome, SaveOutcome::saved_atomically);
        EXPECT_EQ(ReadBytes(dir / "precious" / "render.dump"), kNewBytes);
    } else {
        EXPECT_EQ(outcome, SaveOutcome::not_written);
        EXPECT_EQ(ReadBytes(dir / "precious" / "render.dump"), kOldBytes);
    }
    EXPECT_EQ(Entries(dir / "precious"), std::vector<std::string>{"render.dump"});
    EXPECT_EQ(Entries(dir / "shared"), std::vector<std::string>{"a.dump"});
}

}  // namespace
}  // namespace orvane::files
