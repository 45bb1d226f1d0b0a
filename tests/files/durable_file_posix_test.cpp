// Saving a dump when the system refuses midway: the old dump stays intact.
// Failures are provoked with resource limits, which bind root too (a
// read-only directory would not stop a test running as root).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/dump_file.h"
#include "files/durable_file.h"
#include "support/memory_image.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using testing::MemoryImage;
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

// Lays out a dump as an 8-byte size field followed by the block: 8 + 37,904 = 37,912 bytes for 16
// by 16 pixels. Each call has to give the same bytes, because one test writes one result and
// compares the file with another.
std::vector<std::byte> OldDump() {
    MemoryImage old(16, 16);
    old.image().header->progress = 0.5f;
    std::vector<std::byte> bytes(8 + old.bytes().size());
    const auto field = EncodeSizeField(old.image().blockSize);
    std::memcpy(bytes.data(), field.data(), 8);
    std::memcpy(bytes.data() + 8, old.bytes().data(), old.bytes().size());
    return bytes;
}

TEST(SaveToFileOnPosix, LeavesTheOldDumpIntactWhenAWriteFailsMidway) {
    TempDir dir;
    const auto old = OldDump();
    WriteBytes(dir / "a.dump", old);
    // The block for 16 by 32 pixels takes 56,336 bytes, so saving it must cross the 4,096-byte
    // limit, and it cannot pass for the shorter old dump.
    MemoryImage a(16, 32);
    {
        // Writes beyond 4 KiB fail with EFBIG instead of killing the process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        const ScopedLimit fileSize(RLIMIT_FSIZE, 4096);
        a.image().SaveToFile(dir / "a.dump");
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(ReadBytes(dir / "a.dump"), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveToFileOnPosix, LeavesTheOldDumpIntactWhenNoTemporaryFileCanBeCreated) {
    TempDir dir;
    const auto old = OldDump();
    WriteBytes(dir / "a.dump", old);
    MemoryImage a(16, 32);
    {
        // The limit stops new descriptors only; the directory and the old dump are in place before
        // it applies.
        const ScopedLimit openFiles(RLIMIT_NOFILE, 0);  // every open fails with EMFILE
        a.image().SaveToFile(dir / "a.dump");
    }
    EXPECT_EQ(ReadBytes(dir / "a.dump"), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(ReplaceFileDurablyOnPosix, PassesOverAStaleTemporaryFileOfADeadWriter) {
    TempDir dir;
    // What a writer with this process id left when it died mid-save.
    const auto stale = TemporaryPathBeside(dir / "a.dump", static_cast<std::uint64_t>(::getpid()), 0);
    // The leftover differs from the single byte saved below, so overwriting it would show in the
    // last comparison.
    WriteBytes(stale, OldDump());
    const std::vector<std::byte> data = {std::byte{42}};
    const std::span<const std::byte> parts[] = {data};
    ASSERT_TRUE(ReplaceFileDurably(dir / "a.dump", parts));
    EXPECT_EQ(ReadBytes(dir / "a.dump"), data);
    EXPECT_EQ(ReadBytes(stale), OldDump());  // not ours to remove
}

TEST(ReplaceFileDurablyOnPosix, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
    TempDir dir;
    std::filesystem::create_directory(dir / "store");
    WriteBytes(dir / "store" / "real.dump", OldDump());
    // A relative link target is resolved from the link's own directory, so this leads to
    // store/real.dump inside dir whatever the working directory is.
    std::filesystem::create_symlink("store/real.dump", dir / "a.dump");
    const std::vector<std::byte> data = {std::byte{7}};
    const std::span<const std::byte> parts[] = {data};
    ASSERT_TRUE(ReplaceFileDurably(dir / "a.dump", parts));
    // is_symlink looks at the name itself; a rename onto the link would have left a regular file
    // here.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.dump"));
    EXPECT_EQ(ReadBytes(dir / "store" / "real.dump"), data);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "store"}));
}

TEST(ReplaceFileDurablyOnPosix, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    const std::vector<std::byte> data = {std::byte{1}};
    const std::span<const std::byte> parts[] = {data};
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
        WriteBytes(dir / "a.dump", OldDump());
        ASSERT_EQ(::chmod((dir / "a.dump").c_str(), mode), 0);
        ASSERT_TRUE(ReplaceFileDurably(dir / "a.dump", parts));
        struct stat replaced {};
        ASSERT_EQ(::stat((dir / "a.dump").c_str(), &replaced), 0);
        // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(replaced.st_mode & 07777, mode) << std::oct << mode;
        ::chmod((dir / "a.dump").c_str(), 0600);
    }
}

}  // namespace
}  // namespace orvane::files
