// Saving a file on Windows while other programs hold it open, and where the
// path names a device or a file with several links. A holder that forbids
// writing stops the plain write, so nothing may be written; a holder that
// allows writing but not deleting stops only the atomic replace, so the
// bytes must go in place. No temporary file may remain.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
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

const std::vector<std::byte> kOldBytes = {std::byte{1}, std::byte{2}, std::byte{3}};
const std::vector<std::byte> kNewBytes = {std::byte{'n'}, std::byte{'e'}, std::byte{'w'}, std::byte{'!'}};

SaveOutcome SaveNewBytes(const std::filesystem::path& target) {
    const std::span<const std::byte> parts[] = {kNewBytes};
    return SaveFile(target, parts);
}

HANDLE OpenShared(const std::filesystem::path& path, DWORD access, DWORD sharing) {
    return ::CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(SaveToFileOnWindows, LeavesTheOldDumpIntactWhileAReaderDeniesWriting) {
    TempDir dir;
    WriteBytes(dir / "a.dump", kOldBytes);
    const HANDLE reader = OpenShared(dir / "a.dump", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "CreateFileW: GetLastError() == " << ::GetLastError();

    OwnedImage a(16, 16);
    a.SaveToFile(dir / "a.dump");
    ::CloseHandle(reader);

    EXPECT_EQ(ReadBytes(dir / "a.dump"), kOldBytes);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFileOnWindows, SavesWhileAnotherProgramHoldsTheFileOpenAllowingWrites) {
    // How the holder opened the file; each allows writing, so a plain write
    // goes through, and so must the save. A holder that does not share
    // deletion makes the system refuse to replace the file (as C's fopen
    // opens files), so the bytes go in place; one that shares everything
    // lets some systems replace it and others not, so either is right.
    struct Case {
        const char* behaviour;
        std::function<std::function<void()>(const std::filesystem::path&)> hold;  // returns the release
        std::optional<SaveOutcome> expected;                                       // nothing: either
    };
    const auto handleHolder = [](DWORD access, DWORD sharing) {
        return [=](const std::filesystem::path& path) -> std::function<void()> {
            const HANDLE held = OpenShared(path, access, sharing);
            EXPECT_NE(held, INVALID_HANDLE_VALUE) << "CreateFileW: GetLastError() == " << ::GetLastError();
            return [=] { ::CloseHandle(held); };
        };
    };
    const Case cases[] = {
        {"AReaderSharingReadAndWrite", handleHolder(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
         SaveOutcome::saved_in_place},
        {"AWriterSharingReadAndWrite", handleHolder(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
         SaveOutcome::saved_in_place},
        {"AReaderSharingEverything",
         handleHolder(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), std::nullopt},
        {"CsFopenForReading",
         [](const std::filesystem::path& path) -> std::function<void()> {
             FILE* held = ::_wfopen(path.c_str(), L"rb");
             EXPECT_NE(held, nullptr);
             return [=] {
                 if (held != nullptr) std::fclose(held);
             };
         },
         SaveOutcome::saved_in_place},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TempDir dir;
        WriteBytes(dir / "a.dump", kOldBytes);
        const auto release = c.hold(dir / "a.dump");
        const SaveOutcome outcome = SaveNewBytes(dir / "a.dump");
        release();

        if (c.expected) {
            EXPECT_EQ(outcome, *c.expected);
        } else {
            EXPECT_TRUE(outcome == SaveOutcome::saved_atomically || outcome == SaveOutcome::saved_in_place)
                << static_cast<int>(outcome);
        }
        EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
    }
}

TEST(SaveFileOnWindows, WritesNothingIntoAReadOnlyFile) {
    // A plain write cannot open a read-only file for writing; the save must
    // not replace it either.
    TempDir dir;
    WriteBytes(dir / "a.dump", kOldBytes);
    ASSERT_TRUE(::SetFileAttributesW((dir / "a.dump").c_str(), FILE_ATTRIBUTE_READONLY));

    const SaveOutcome outcome = SaveNewBytes(dir / "a.dump");
    const DWORD attributes = ::GetFileAttributesW((dir / "a.dump").c_str());
    ::SetFileAttributesW((dir / "a.dump").c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the directory can go

    EXPECT_EQ(outcome, SaveOutcome::not_written);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), kOldBytes);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

TEST(SaveFileOnWindows, WritesThroughADeviceAndCreatesNoFile) {
    // NUL names the null device in every directory.
    TempDir dir;
    EXPECT_EQ(SaveNewBytes(dir / "NUL"), SaveOutcome::saved_in_place);
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(SaveFileOnWindows, WritesAHardLinkedFileInPlaceAndKeepsItsLinks) {
    TempDir dir;
    WriteBytes(dir / "other.dump", kOldBytes);
    ASSERT_TRUE(::CreateHardLinkW((dir / "a.dump").c_str(), (dir / "other.dump").c_str(), nullptr))
        << "CreateHardLinkW: GetLastError() == " << ::GetLastError();

    EXPECT_EQ(SaveNewBytes(dir / "a.dump"), SaveOutcome::saved_in_place);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
    EXPECT_EQ(ReadBytes(dir / "other.dump"), kNewBytes);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.dump", "other.dump"}));
}

TEST(SaveFileOnWindows, ReplacesAFileAtomicallyAndKeepsItsAttributes) {
    TempDir dir;
    WriteBytes(dir / "a.dump", kOldBytes);
    const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW((dir / "a.dump").c_str(), attributes));

    EXPECT_EQ(SaveNewBytes(dir / "a.dump"), SaveOutcome::saved_atomically);
    EXPECT_EQ(ReadBytes(dir / "a.dump"), kNewBytes);
    EXPECT_EQ(::GetFileAttributesW((dir / "a.dump").c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              attributes);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

}  // namespace
}  // namespace orvane::files
