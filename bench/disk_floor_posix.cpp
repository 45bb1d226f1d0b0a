/*
 * Plain POSIX transfers on a descriptor that each function opens and closes itself, so no state
 * passes from one call to the next.
 */
#include "disk_floor.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane::bench {

bool WriteAndSync(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // A write may take only part: 4 of 10 bytes written leave a span of 6 for the next turn.
    while (ok && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        ok = written > 0;
        if (ok) bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released after a failure too.
    return ::close(fd) == 0 && ok;
}

bool ReadInto(const std::filesystem::path& path, std::span<std::byte> bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        // Zero means end of file: a file shorter than the buffer gives false.
        ok = got > 0;
        if (ok) bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return ::close(fd) == 0 && ok;
}

void EvictFromPageCache(const std::filesystem::path& path) {
    // Only clean pages can be dropped: write back whatever is dirty first.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace orvane::bench
