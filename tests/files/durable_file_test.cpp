// Saving a file, on every platform: an ordinary file is replaced atomically,
// a missing one appears whole, and no temporary file outlives a call.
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

SaveOutcome Save(const std::filesystem::path& target, const std::vector<std::byte>& first,
                 const std::vector<std::byte>& second) {
    const std::span<const std::byte> parts[] = {first, second};
    return SaveFile(target, parts);
}

TEST(SaveFile, ReplacesAnOrdinaryFileAtomicallyWithThePartsInOrder) {
    TempDir dir;
    WriteBytes(dir / "a.dump", Text("old contents that are longer"));
    ASSERT_EQ(Save(dir / "a.dump", Text("new "), Text("dump")), SaveOutcome::saved_atomically);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), Text("new dump"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFile, CreatesAMissingTargetAtomically) {
    TempDir dir;
    ASSERT_EQ(Save(dir / "a.dump", Text("x"), {}), SaveOutcome::saved_atomically);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), Text("x"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFile, WritesNothingWhenTheDirectoryIsMissing) {
    TempDir dir;
    EXPECT_EQ(Save(dir / "missing" / "a.dump", Text("x"), {}), SaveOutcome::not_written);
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(SaveFile, LeavesADirectoryAtTheTargetAsItWas) {
    // A plain write cannot open a directory, so nothing is written, and
    // nothing is left beside it.
    TempDir dir;
    std::filesystem::create_directory(dir / "a.dump");
    WriteBytes(dir / "a.dump" / "inside", Text("kept"));
    EXPECT_EQ(Save(dir / "a.dump", Text("x"), {}), SaveOutcome::not_written);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.dump"));
    EXPECT_EQ(ReadBytes(dir / "a.dump" / "inside"), Text("kept"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFile, SavesUnderNamesAsLongAsTheFileSystemAllows) {
    // The longest name a file system takes is 255 bytes (NTFS: 255 UTF-16
    // units); the temporary file beside it must not need a longer one.
    struct Case {
        const char* behaviour;
        std::size_t nameLength;
        bool existing;
    };
    const Case cases[] = {
        {"ReplacesAFileWithA200ByteName", 200, true},
        {"ReplacesAFileWithA243ByteName", 243, true},
        {"ReplacesAFileWithA255ByteName", 255, true},
        {"CreatesAFileWithA255ByteName", 255, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string name(c.nameLength, 'n');
        if (c.existing) WriteBytes(dir / name, Text("old"));
        EXPECT_EQ(Save(dir / name, Text("new"), {}), SaveOutcome::saved_atomically) << c.behaviour;
        EXPECT_EQ(ReadBytes(dir / name), Text("new")) << c.behaviour;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name}) << c.behaviour;
    }
}

TEST(TemporaryName, IsShortHiddenAndSpellsTheRandomBytes) {
    std::array<std::byte, kTemporaryNameRandomBytes> random{};
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::byte>(0x01 + 0x22 * i);
    EXPECT_EQ(TemporaryName(random), std::filesystem::path(".orvane-0123456789abcdef.tmp"));
}

}  // namespace
}  // namespace orvane::files
