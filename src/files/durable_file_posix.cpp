// Durable replacement of a file on POSIX: write, fsync, rename, fsync the
// directory.
#include "files/durable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::files {

namespace {

bool WriteAll(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable. The new file is complete and in place
// whether or not this succeeds, so a failure here does not fail the save.
void SyncDirectoryOf(const std::filesystem::path& target) noexcept try {
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
} catch (...) {
}

// Creates the temporary file exclusively, trying further names while one is
// taken. -1 when none could be created.
int CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = TemporaryPathBeside(target, static_cast<std::uint64_t>(::getpid()), attempt);
        // 0666 so that the umask decides the dump's permissions, as for any
        // file the program creates.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

bool ReplaceFileDurably(const std::filesystem::path& requestedTarget,
                        std::span<const std::span<const std::byte>> parts) try {
    const std::filesystem::path target = ReplacementTarget(requestedTarget);
    std::filesystem::path temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0) return false;
    // A replaced dump keeps the permissions its owner gave it, as it would
    // had it been rewritten in place.
    struct stat previous {};
    if (::stat(target.c_str(), &previous) == 0) ::fchmod(fd, previous.st_mode & 07777);

    bool complete = true;
    for (const auto part : parts) complete = complete && WriteAll(fd, part);
    // The data must be on the device before the rename publishes it;
    // otherwise a crash could leave the target naming a file of holes.
    complete = complete && ::fsync(fd) == 0;
    complete = (::close(fd) == 0) && complete;
    complete = complete && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!complete) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncDirectoryOf(target);
    return true;
} catch (...) {
    // Only building a temporary name can throw (out of memory), and it does
    // so before that name has been created.
    return false;
}

}  // namespace orvane::files
