// A file opened for reading, or for writing as a plain write does, without a
// stream. A file stream allocates its buffer when it opens, so it can throw
// std::bad_alloc on the way to the first byte; the dump readers and the BMP
// writer are called from places that must never throw (the JNI methods,
// ImageZ's loads), so they go through these instead. Nothing here throws; a
// failure leaves the failed call and the system's error (errno, or
// GetLastError on Windows) in `error()`.
//
// The build compiles exactly one of plain_file_posix.cpp and
// plain_file_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "image/platform.h"

namespace orvane::files {

class ReadableFile {
public:
    // Opens the file as a plain read-only open would, following links. A
    // FIFO waits for a writer, as it does for any reader.
    explicit ReadableFile(const std::filesystem::path& path) noexcept;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    bool IsOpen() const noexcept;

    // Reads until `bytes` is full, the file ends or a read fails; how many
    // bytes were read. A failed read also sets error().
    std::size_t Read(std::span<std::byte> bytes) noexcept;

    // The file's length in bytes, where the system knows it (a regular file);
    // otherwise nothing.
    std::optional<std::uint64_t> Length() noexcept;

    // Why opening or the last failed read failed; nothing failed when
    // error().Failed() is false.
    const platform::SystemError& error() const noexcept { return error_; }

private:
    std::intptr_t handle_;  // a descriptor (POSIX) or a HANDLE (Windows)
    platform::SystemError error_{};
};

// A file opened for writing, created or emptied first, as a plain write
// opens it (through links, where they point).
class WritableFile {
public:
    explicit WritableFile(const std::filesystem::path& path) noexcept;
    // Closes the file if Close was not called; a failure then goes unseen.
    ~WritableFile();
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    bool IsOpen() const noexcept;

    // Writes all of `bytes`; false, with error() set, when a write fails.
    bool Write(std::span<const std::byte> bytes) noexcept;

    // Closes the file; false when closing failed, which is where some file
    // systems report a failed write.
    bool Close() noexcept;

    const platform::SystemError& error() const noexcept { return error_; }

private:
    std::intptr_t handle_;
    platform::SystemError error_{};
};

}  // namespace orvane::files
