// Replacing a file durably: the target names the old file until the new one
// is complete, and no temporary file outlives a call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/durable_file.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::vector<std::byte> Text(const std::string& text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

bool Replace(const std::filesystem::path& target, const std::vector<std::byte>& first,
             const std::vector<std::byte>& second) {
    const std::span<const std::byte> parts[] = {first, second};
    return ReplaceFileDurably(target, parts);
}

TEST(ReplaceFileDurably, ReplacesTheTargetWithThePartsInOrder) {
    TempDir dir;
    WriteBytes(dir / "a.dump", Text("old contents that are longer"));
    ASSERT_TRUE(Replace(dir / "a.dump", Text("new "), Text("dump")));
    EXPECT_EQ(ReadBytes(dir / "a.dump"), Text("new dump"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(ReplaceFileDurably, CreatesAMissingTarget) {
    TempDir dir;
    ASSERT_TRUE(Replace(dir / "a.dump", Text("x"), {}));
    EXPECT_EQ(ReadBytes(dir / "a.dump"), Text("x"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(ReplaceFileDurably, FailsWithoutTraceWhenTheDirectoryIsMissing) {
    TempDir dir;
    EXPECT_FALSE(Replace(dir / "missing" / "a.dump", Text("x"), {}));
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(ReplaceFileDurably, LeavesATargetThatCannotBeReplacedAsItWas) {
    // A directory cannot be replaced by a file: the rename fails after the
    // temporary file is complete, which must then be removed.
    TempDir dir;
    std::filesystem::create_directory(dir / "a.dump");
    WriteBytes(dir / "a.dump" / "inside", Text("kept"));
    EXPECT_FALSE(Replace(dir / "a.dump", Text("x"), {}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.dump"));
    EXPECT_EQ(ReadBytes(dir / "a.dump" / "inside"), Text("kept"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

}  // namespace
}  // namespace orvane::files
