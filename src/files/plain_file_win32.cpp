// Plain files on Windows: CreateFileW with the sharing a C runtime's open
// grants, ReadFile, WriteFile, GetFileSizeEx.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "files/plain_file.h"

#include <algorithm>

namespace orvane::files {

namespace {

// The handle is kept as an integer; this turns it back for the system calls.
HANDLE ToHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Has to run before another API call can replace the thread's last error.
int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

ReadableFile::ReadableFile(const std::filesystem::path& path) noexcept {
    // FILE_SHARE_DELETE lets others rename or delete the file while it is being read.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) error_ = {"CreateFileW", LastError()};
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

ReadableFile::~ReadableFile() {
    if (IsOpen()) ::CloseHandle(ToHandle(handle_));
}

// INVALID_HANDLE_VALUE, not null, is what CreateFileW returns on failure and what Close stores, so
// it is the one value meaning closed.
bool ReadableFile::IsOpen() const noexcept { return ToHandle(handle_) != INVALID_HANDLE_VALUE; }

std::size_t ReadableFile::Read(std::span<std::byte> bytes) noexcept {
    if (!IsOpen()) return 0;
    std::size_t total = 0;
    // Requests are cut to 1 GiB pieces: 2.5 GiB takes at least three calls, of 1, 1 and 0.5 GiB.
    // Bytes gathered before a failure still count in the result, so a short count means end of
    // file or an error, and error_ tells which.
    while (total < bytes.size()) {
        // ReadFile counts in 32 bits.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - total, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(ToHandle(handle_), bytes.data() + total, wanted, &got, nullptr)) {
            // The write end of a pipe closed: the end of the file, not an error.
            if (::GetLastError() != ERROR_BROKEN_PIPE) error_ = {"ReadFile", LastError()};
            break;
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

std::optional<std::uint64_t> ReadableFile::Length() noexcept {
    // Only disk files have a length here; pipes and consoles give nothing, with error_ untouched.
    if (!IsOpen() || ::GetFileType(ToHandle(handle_)) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(ToHandle(handle_), &size)) {
        error_ = {"GetFileSizeEx", LastError()};
        return std::nullopt;
    }
    if (size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

WritableFile::WritableFile(const std::filesystem::path& path) noexcept {
    // CREATE_ALWAYS: created, or emptied, as the C runtime's "wb" does.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) error_ = {"CreateFileW", LastError()};
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

// The result of Close is dropped here, so a caller that must know whether closing succeeded calls
// Close itself first.
WritableFile::~WritableFile() { Close(); }

bool WritableFile::IsOpen() const noexcept { return ToHandle(handle_) != INVALID_HANDLE_VALUE; }

bool WritableFile::Write(std::span<const std::byte> bytes) noexcept {
    if (!IsOpen()) return false;
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(ToHandle(handle_), bytes.data(), wanted, &written, nullptr)) {
            error_ = {"WriteFile", LastError()};
            return false;
        }
        // Moves on by what was actually written, not by what was wanted, so no byte is skipped
        // after a partial write.
        bytes = bytes.subspan(written);
    }
    return true;
}

bool WritableFile::Close() noexcept {
    if (!IsOpen()) return false;
    const HANDLE file = ToHandle(handle_);
    // Marked closed first, so even when CloseHandle fails a second Close returns false without
    // touching the handle again.
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    if (::CloseHandle(file)) return true;
    error_ = {"CloseHandle", LastError()};
    return false;
}

}  // namespace orvane::files
