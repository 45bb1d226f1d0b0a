// Plain files on POSIX systems: open, read, write and fstat, each retried
// when a signal interrupts it (the JVM uses signals of its own).
#include "files/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::files {

// Never throws: a failed open leaves handle_ at -1 and the call's name and errno in error_, so a
// caller has to ask IsOpen before relying on the file.
ReadableFile::ReadableFile(const std::filesystem::path& path) noexcept {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from leaking into a program started by exec; O_NOCTTY
        // stops a path naming a terminal from making it the controlling one.
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) error_ = {"open", errno};
    handle_ = fd;
}

ReadableFile::~ReadableFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ReadableFile::IsOpen() const noexcept { return handle_ >= 0; }

std::size_t ReadableFile::Read(std::span<std::byte> bytes) noexcept {
    if (!IsOpen()) return 0;
    std::size_t total = 0;
    // One read may deliver less than asked, so the loop goes on until the span is full, the file
    // ends or a read fails. Asked for 100 bytes of a 60-byte file, it gets 60, then 0, and returns
    // 60 without setting error_.
    while (total < bytes.size()) {
        const ssize_t got = ::read(static_cast<int>(handle_), bytes.data() + total, bytes.size() - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            error_ = {"read", errno};
            break;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::optional<std::uint64_t> ReadableFile::Length() noexcept {
    struct stat status {};
    if (!IsOpen()) return std::nullopt;
    if (::fstat(static_cast<int>(handle_), &status) != 0) {
        error_ = {"fstat", errno};
        return std::nullopt;
    }
    // Only a regular file's st_size counts its readable bytes; for a pipe or device the length is
    // unknown, which is not recorded as an error.
    if (!S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

WritableFile::WritableFile(const std::filesystem::path& path) noexcept {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) error_ = {"open", errno};
    handle_ = fd;
}

WritableFile::~WritableFile() { Close(); }

bool WritableFile::IsOpen() const noexcept { return handle_ >= 0; }

bool WritableFile::Write(std::span<const std::byte> bytes) noexcept {
    if (!IsOpen()) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = {"write", errno};
            return false;
        }
        // A write may accept only part of the bytes; the rest is offered again. An empty span
        // succeeds without a system call.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool WritableFile::Close() noexcept {
    if (!IsOpen()) return false;
    const int fd = static_cast<int>(handle_);
    // Cleared before close, so the destructor's later Close finds nothing to do and cannot close a
    // descriptor number that has since been reused.
    handle_ = -1;
    // Not retried on EINTR: Linux has closed the descriptor whatever close says.
    if (::close(fd) == 0) return true;
    error_ = {"close", errno};
    return false;
}

}  // namespace orvane::files
