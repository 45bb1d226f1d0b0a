// Saving a dump on Windows when the old one cannot be replaced: a reader
// that opened it without FILE_SHARE_DELETE keeps the name from being taken.
// The old dump must stay as it was and no temporary file may remain.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "files/dump_file.h"
#include "support/memory_image.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using testing::MemoryImage;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(SaveToFileOnWindows, LeavesTheOldDumpIntactWhileAReaderDeniesReplacement) {
    TempDir dir;
    const std::vector<std::byte> old = {std::byte{1}, std::byte{2}, std::byte{3}};
    WriteBytes(dir / "a.dump", old);
    const HANDLE reader = ::CreateFileW((dir / "a.dump").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "CreateFileW: GetLastError() == " << ::GetLastError();

    MemoryImage a(16, 16);
    a.image().SaveToFile(dir / "a.dump");
    ::CloseHandle(reader);

    EXPECT_EQ(ReadBytes(dir / "a.dump"), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});
}

}  // namespace
}  // namespace orvane::files
