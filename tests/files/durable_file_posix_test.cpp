// Saving a file on POSIX: the save writes where a plain write of the path
// would, atomically only where replacing the file destroys nothing, and
// leaves the old dump intact when the system refuses midway. Write failures
// are provoked with resource limits, which bind root too. Devices are nodes
// made in the test's own directory, never the system's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/dump_file.h"
#include "files/durable_file.h"
#include "image/owned_image.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using image::OwnedImage;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Lowers a resource limit for its lifetime.
class ScopedLimit {
public:
    // Only the soft limit goes down; the hard one keeps its saved value, so the destructor can
    // raise the soft limit again without privileges.
    ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
        ::getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(resource_, &lowered), 0) << "setrlimit: errno " << errno;
    }
    // The saved limits return at the end of the enclosing scope, so each test closes that scope
    // before it opens files to check the outcome.
    ~ScopedLimit() { ::setrlimit(resource_, &saved_); }

private:
    int resource_;
    rlimit saved_{};
};

std::vector<std::byte> OldDump() {
    OwnedImage old(16, 16);
    old.header->progress = 0.5f;
    std::vector<std::byte> bytes(8 + old.bytes().size());
    const auto field = EncodeSizeField(old.blockSize);
    std::memcpy(bytes.data(), field.data(), 8);
    std::memcpy(bytes.data() + 8, old.bytes().data(), old.bytes().size());
    return bytes;
}

const std::vector<std::byte> kNewBytes = {std::byte{'n'}, std::byte{'e'}, std::byte{'w'}};

SaveOutcome SaveNewBytes(const std::filesystem::path& target) {
    const std::span<const std::byte> parts[] = {kNewBytes};
    return SaveFile(target, parts);
}

struct stat Lstat(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path << ": errno " << errno;
    return status;
}

struct stat Stat(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path << ": errno " << errno;
    return status;
}

std::string LinkText(const std::filesystem::path& link) {
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

// An access ACL as the kernel stores it: owner rw, user nobody rw, group r,
// mask rw, others nothing.
std::vector<char> AccessAclGrantingNobody() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, kUndefined}, {0x02, 6, 65534}, {0x04, 4, kUndefined},
                             {0x10, 6, kUndefined}, {0x20, 0, kUndefined}};
    std::vector<char> blob(sizeof version + sizeof entries);
    std::memcpy(blob.data(), &version, sizeof version);
    std::memcpy(blob.data() + sizeof version, entries, sizeof entries);
    return blob;
}

std::vector<char> AccessAclOf(const std::filesystem::path& path) {
    std::vector<char> blob(256);
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size());
    blob.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return blob;
}

// What the path "a.dump" names, what the save must report, and what must
// hold afterwards. A row whose setup returns a reason is skipped for it.
struct TargetCase {
    const char* behaviour;
    std::function<std::string(const TempDir&)> arrange;
    SaveOutcome expected;
    std::function<void(const TempDir&)> check;
};

std::string MakeDevice(const TempDir& dir, unsigned minor) {
    if (::geteuid() != 0) return "needs root to make a device node";
    // The memory devices 1:3 (null) and 1:7 (full), as nodes of our own.
    if (::mknod((dir / "a.dump").c_str(), S_IFCHR | 0666, ::makedev(1, minor)) != 0)
        return "mknod: errno " + std::to_string(errno);
    // A file system mounted "nodev" keeps the node but opens no device
    // through it; the row would then test the mount, not the save.
    const int probe = ::open((dir / "a.dump").c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return "the node cannot be opened here (a nodev mount?): errno " + std::to_string(errno);
    ::close(probe);
    return {};
}

void ExpectDevice(const TempDir& dir, unsigned minor) {
    const struct stat status = Lstat(dir / "a.dump");
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, ::makedev(1, minor));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFileOnPosix, WritesWhereAPlainWriteOfThePathWould) {
    ino_t before = 0;  // the inode the path named before the save, where a row records it
    const TargetCase cases[] = {
        {"AnOrdinaryFileIsReplacedByANewOne",
         [&](const TempDir& dir) {
             WriteBytes(dir / "a.dump", OldDump());
             before = Stat(dir / "a.dump").st_ino;
             return std::string();
         },
         SaveOutcome::saved_atomically,
         [&](const TempDir& dir) {
             EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
             EXPECT_NE(Stat(dir / "a.dump").st_ino, before);
             EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
         }},
        {"ACharacterDeviceIsWrittenThroughAndStaysADevice", [](const TempDir& dir) { return MakeDevice(dir, 3); },
         SaveOutcome::saved_in_place, [](const TempDir& dir) { ExpectDevice(dir, 3); }},
        {"ADeviceThatRefusesWritesStaysADevice", [](const TempDir& dir) { return MakeDevice(dir, 7); },
         SaveOutcome::failed_in_place, [](const TempDir& dir) { ExpectDevice(dir, 7); }},
        {"AHardLinkedFileIsWrittenInPlaceAndKeepsItsLinks",
         [&](const TempDir& dir) {
             WriteBytes(dir / "other.dump", OldDump());
             std::filesystem::create_hard_link(dir / "other.dump", dir / "a.dump");
             before = Stat(dir / "a.dump").st_ino;
             return std::string();
         },
         SaveOutcome::saved_in_place,
         [&](const TempDir& dir) {
             EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
             EXPECT_EQ(ReadBytes(dir / "other.dump"), kNewBytes);
             EXPECT_EQ(Stat(dir / "a.dump").st_ino, before);
             EXPECT_EQ(Stat(dir / "a.dump").st_nlink, 2u);
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "other.dump"}));
         }},
        {"ALinkToAMissingFileGetsThatFileCreatedAndStaysALink",
         [](const TempDir& dir) {
             std::filesystem::create_symlink("target.dump", dir / "a.dump");
             return std::string();
         },
         SaveOutcome::saved_in_place,
         [](const TempDir& dir) {
             EXPECT_EQ(LinkText(dir / "a.dump"), "target.dump");
             EXPECT_EQ(ReadBytes(dir / "target.dump"), kNewBytes);
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "target.dump"}));
         }},
        {"ALinkIntoAMissingDirectoryIsLeftAndNothingWritten",
         [](const TempDir& dir) {
             std::filesystem::create_symlink("missing/target.dump", dir / "a.dump");
             return std::string();
         },
         SaveOutcome::not_written,
         [](const TempDir& dir) {
             EXPECT_EQ(LinkText(dir / "a.dump"), "missing/target.dump");
             EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
         }},
        {"ALoopOfLinksIsLeftAndNothingWritten",
         [](const TempDir& dir) {
             std::filesystem::create_symlink("b.dump", dir / "a.dump");
             std::filesystem::create_symlink("a.dump", dir / "b.dump");
             return std::string();
         },
         SaveOutcome::not_written,
         [](const TempDir& dir) {
             EXPECT_EQ(LinkText(dir / "a.dump"), "b.dump");
             EXPECT_EQ(LinkText(dir / "b.dump"), "a.dump");
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "b.dump"}));
         }},
        {"AChainOfLinksToAFileHasThatFileReplacedInItsOwnDirectory",
         [&](const TempDir& dir) {
             std::filesystem::create_directory(dir / "store");
             WriteBytes(dir / "store" / "real.dump", OldDump());
             std::filesystem::create_symlink("b.dump", dir / "a.dump");
             std::filesystem::create_symlink("store/real.dump", dir / "b.dump");
             before = Stat(dir / "store" / "real.dump").st_ino;
             return std::string();
         },
         SaveOutcome::saved_atomically,
         [&](const TempDir& dir) {
             EXPECT_EQ(LinkText(dir / "a.dump"), "b.dump");
             EXPECT_EQ(LinkText(dir / "b.dump"), "store/real.dump");
             EXPECT_EQ(ReadBytes(dir / "store" / "real.dump"), kNewBytes);
             EXPECT_NE(Stat(dir / "store" / "real.dump").st_ino, before);
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "b.dump", "store"}));
             std::vector<std::string> stored;
             for (const auto& entry : std::filesystem::directory_iterator(dir / "store"))
                 stored.push_back(entry.path().filename().string());
             EXPECT_EQ(stored, std::vector<std::string>{"real.dump"});
         }},
        {"AFileWithAnAccessAclIsReplacedByOneWithTheSameAcl",
         [](const TempDir& dir) {
             WriteBytes(dir / "a.dump", OldDump());
             const auto acl = AccessAclGrantingNobody();
             if (::setxattr((dir / "a.dump").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                 return "this file system takes no ACL: errno " + std::to_string(errno);
             return std::string();
         },
         SaveOutcome::saved_atomically,
         [](const TempDir& dir) {
             EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
             EXPECT_EQ(AccessAclOf(dir / "a.dump"), AccessAclGrantingNobody());
             EXPECT_EQ(Stat(dir / "a.dump").st_mode & 07777, 0660u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TempDir dir;
        if (const std::string skip = c.arrange(dir); !skip.empty()) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.behaviour, skip.c_str());
            continue;
        }
        EXPECT_EQ(SaveNewBytes(dir / "a.dump"), c.expected);
        c.check(dir);
    }
}

TEST(SaveFileOnPosix, WritesIntoAFifoWhatItsReaderReceives) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "a.dump").c_str(), 0600), 0) << "mkfifo: errno " << errno;
    // Held open for writing by the test too, so that the reader's open does
    // not wait, and so that the reader sees the end only once the test
    // closes it: whatever the save does, nothing waits for ever.
    const int keeper = ::open((dir / "a.dump").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keeper, 0) << "open: errno " << errno;
    const int readEnd = ::open((dir / "a.dump").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readEnd, 0) << "open: errno " << errno;
    std::vector<std::byte> received;
    std::thread reader([&] {
        std::byte buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + got);
    });
    const auto dump = OldDump();
    const std::span<const std::byte> parts[] = {dump};
    const SaveOutcome outcome = SaveFile(dir / "a.dump", parts);
    ::close(keeper);
    reader.join();
    ::close(readEnd);

    EXPECT_EQ(outcome, SaveOutcome::saved_in_place);
    EXPECT_EQ(received, dump);
    EXPECT_TRUE(S_ISFIFO(Lstat(dir / "a.dump").st_mode));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFileOnPosix, KeepsTheOwnerGroupAndModeOfTheFileItReplaces) {
    const passwd* nobody = ::getpwnam("nobody");
    struct Case {
        const char* behaviour;
        mode_t mode;
        bool ownedByNobody;
    };
    const Case cases[] = {
        {"KeepsMode0600", 0600, false},
        {"KeepsMode0640", 0640, false},
        {"KeepsMode0444WhereTheOwnerMayStillOpenIt", 0444, false},
        {"KeepsTheSetGroupIdBit", 02640, false},
        {"KeepsAnotherUsersOwnershipWhenRootSaves", 0640, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TempDir dir;
        WriteBytes(dir / "a.dump", OldDump());
        if (c.ownedByNobody) {
            if (::geteuid() != 0 || nobody == nullptr) continue;  // only root can give a file away
            ASSERT_EQ(::chown((dir / "a.dump").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(::chmod((dir / "a.dump").c_str(), c.mode), 0);
        if (::access((dir / "a.dump").c_str(), W_OK) != 0) continue;  // 0444 binds everyone but root
        const struct stat old = Stat(dir / "a.dump");

        EXPECT_EQ(SaveNewBytes(dir / "a.dump"), SaveOutcome::saved_atomically);
        const struct stat replaced = Stat(dir / "a.dump");
        EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
        EXPECT_NE(replaced.st_ino, old.st_ino);
        EXPECT_EQ(replaced.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(replaced.st_uid, old.st_uid);
        EXPECT_EQ(replaced.st_gid, old.st_gid);
        ::chmod((dir / "a.dump").c_str(), 0600);
    }
}

// Runs `mount`, then the save of `target`, in a child process with a mount
// namespace of its own, so that what it mounts is seen by nobody else. The
// outcome of the save, or nothing (with a test failure) when the namespace
// or a mount could not be made.
std::optional<SaveOutcome> SaveInPrivateMountNamespace(const std::function<bool()>& mount,
                                                       const std::filesystem::path& target) {
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mount())
            ::_exit(100);
        ::_exit(static_cast<int>(SaveNewBytes(target)));
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    if (!WIFEXITED(status)) return std::nullopt;
    EXPECT_NE(WEXITSTATUS(status), 100) << "no private mount namespace, or a mount was refused";
    if (WEXITSTATUS(status) == 100) return std::nullopt;
    return static_cast<SaveOutcome>(WEXITSTATUS(status));
}

TEST(SaveFileOnPosix, WritesInPlaceWhereTheFileIsAMountPointThatCannotBeRenamedOver) {
    // A file bind-mounted over the target: the rename is refused (EBUSY),
    // the plain write is not.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir dir;
    WriteBytes(dir / "a.dump", OldDump());
    WriteBytes(dir / "mounted.dump", OldDump());
    const auto outcome = SaveInPrivateMountNamespace(
        [&] { return ::mount((dir / "mounted.dump").c_str(), (dir / "a.dump").c_str(), nullptr, MS_BIND, nullptr) == 0; },
        dir / "a.dump");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SaveOutcome::saved_in_place);
    EXPECT_EQ(ReadBytes(dir / "mounted.dump"), kNewBytes);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), OldDump());  // what lay beneath the mount
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "mounted.dump"}));
}

TEST(SaveFileOnPosix, FollowsNoLinkWhereTheKernelRefusesToFollowIt) {
    // A directory mounted "nosymfollow": the kernel follows no link on it,
    // whoever asks. A save through such a link must write nothing, as the
    // plain write's open does, and neither follow the link by hand nor
    // replace it with a file. Deterministic on every machine, unlike the
    // protected-links setting, which is global and may be off.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir dir;
    std::filesystem::create_directory(dir / "links");
    WriteBytes(dir / "real.dump", OldDump());
    std::filesystem::create_symlink(dir / "real.dump", dir / "links" / "a.dump");
    const std::filesystem::path links = dir / "links";
    const auto outcome = SaveInPrivateMountNamespace(
        [&] {
            return ::mount(links.c_str(), links.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                   ::mount(nullptr, links.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NOSYMFOLLOW, nullptr) == 0;
        },
        links / "a.dump");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SaveOutcome::not_written);
    EXPECT_EQ(ReadBytes(dir / "real.dump"), OldDump());
    EXPECT_EQ(LinkText(links / "a.dump"), (dir / "real.dump").string());
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"links", "real.dump"}));
    std::vector<std::string> linked;
    for (const auto& entry : std::filesystem::directory_iterator(links)) linked.push_back(entry.path().filename().string());
    EXPECT_EQ(linked, std::vector<std::string>{"a.dump"});
}

TEST(SaveToFileOnPosix, LeavesTheOldDumpIntactWhenAWriteFailsMidway) {
    TempDir dir;
    const auto old = OldDump();
    WriteBytes(dir / "a.dump", old);
    OwnedImage a(16, 32);
    {
        // Writes beyond 4 KiB fail with EFBIG instead of killing the process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        const ScopedLimit fileSize(RLIMIT_FSIZE, 4096);
        a.SaveToFile(dir / "a.dump");
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(ReadBytes(dir / "a.dump"), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveToFileOnPosix, LeavesTheOldDumpIntactWhenNoFileCanBeOpened) {
    TempDir dir;
    const auto old = OldDump();
    WriteBytes(dir / "a.dump", old);
    OwnedImage a(16, 32);
    {
        const ScopedLimit openFiles(RLIMIT_NOFILE, 0);  // every open fails with EMFILE
        a.SaveToFile(dir / "a.dump");
    }
    EXPECT_EQ(ReadBytes(dir / "a.dump"), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveToFileOnPosix, LeavesAFileSavedInPlaceTooShortToLoadWhenAWriteFailsMidway) {
    // A hard-linked dump is saved in place. It is emptied before it is
    // written, so a write that fails midway leaves fewer bytes than the size
    // field announces, never new bytes over an old tail that would load.
    TempDir dir;
    WriteBytes(dir / "a.dump", OldDump());
    std::filesystem::create_hard_link(dir / "a.dump", dir / "link.dump");
    OwnedImage a(16, 32);
    {
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        const ScopedLimit fileSize(RLIMIT_FSIZE, 4096);
        a.SaveToFile(dir / "a.dump");
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(ReadDump(dir / "a.dump").status, DumpStatus::shorter_than_size_field);
    EXPECT_EQ(Stat(dir / "a.dump").st_nlink, 2u);
}

TEST(SaveFileOnPosix, PassesOverTemporaryFilesLeftBeside) {
    // Leftovers of a crashed save, and names a writer once derived from its
    // process id, are neither used nor removed.
    TempDir dir;
    const std::vector<std::string> stale = {".orvane-0000000000000000.tmp",
                                            ".a.dump." + std::to_string(::getpid()) + ".0.tmp"};
    for (const auto& name : stale) WriteBytes(dir / name, OldDump());
    ASSERT_EQ(SaveNewBytes(dir / "a.dump"), SaveOutcome::saved_atomically);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
    for (const auto& name : stale) EXPECT_EQ(ReadBytes(dir / name), OldDump()) << name;
    EXPECT_EQ(dir.Entries().size(), 3u);
}

}  // namespace
}  // namespace orvane::files
