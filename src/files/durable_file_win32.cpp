// Durable replacement of a file on Windows: write, FlushFileBuffers, then
// MoveFileExW with write-through.
#include "files/durable_file.h"

#include <windows.h>

#include <algorithm>

namespace orvane::files {

namespace {

bool WriteAll(HANDLE file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count; write large blocks in pieces.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes = bytes.subspan(written);
    }
    return true;
}

// Creates the temporary file exclusively, trying further names while one is
// taken. INVALID_HANDLE_VALUE when none could be created.
HANDLE CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = TemporaryPathBeside(target, ::GetCurrentProcessId(), attempt);
        // No sharing restriction: others may open the file meanwhile, as they
        // may open the dump it replaces.
        const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ReplaceFileDurably(const std::filesystem::path& requestedTarget,
                        std::span<const std::span<const std::byte>> parts) try {
    const std::filesystem::path target = ReplacementTarget(requestedTarget);
    std::filesystem::path temporary;
    const HANDLE file = CreateTemporary(target, temporary);
    if (file == INVALID_HANDLE_VALUE) return false;

    bool complete = true;
    for (const auto part : parts) complete = complete && WriteAll(file, part);
    // The data must be on the device before the move publishes it;
    // otherwise a crash could leave the target naming an incomplete file.
    complete = complete && ::FlushFileBuffers(file) != 0;
    complete = (::CloseHandle(file) != 0) && complete;
    // Write-through: the call returns only once the rename is on disk too.
    complete = complete && ::MoveFileExW(temporary.c_str(), target.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!complete) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
} catch (...) {
    // Only building a temporary name can throw (out of memory), and it does
    // so before that name has been created.
    return false;
}

}  // namespace orvane::files
