// Saving a file on POSIX systems (Linux): open what a plain write would
// open, then replace it atomically (temporary file, fsync, rename, fsync of
// the directory) or write it in place, as durable_file.h describes.
#include "files/durable_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace orvane::files {

namespace {

using Parts = std::span<const std::span<const std::byte>>;

// Owns one file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now; false when the close failed, which on some file systems
    // (NFS) is where a failed write shows.
    bool Close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

// The system lacks what the save needs. Writing in place instead would
// most likely fail as well, and would destroy the old file on the way.
bool IsLackOfResources(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case EIO: return true;
        default: return false;
    }
}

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

bool WriteParts(int fd, Parts parts) {
    for (const auto part : parts)
        if (!WriteAll(fd, part)) return false;
    return true;
}

// The plain write, through the file the path opened.
SaveOutcome WriteInPlace(Descriptor file, const struct stat& opened, Parts parts) {
    const bool regular = S_ISREG(opened.st_mode);
    // A regular file is emptied first, as a plain write's O_TRUNC does: a
    // write that fails midway then leaves a file shorter than its size field,
    // which every load refuses, rather than new bytes over an old tail.
    if (regular && ::ftruncate(file.get(), 0) != 0) return SaveOutcome::not_written;
    bool complete = WriteParts(file.get(), parts);
    // Devices and FIFOs have nothing to flush; fsync fails on them.
    if (regular) complete = complete && ::fsync(file.get()) == 0;
    complete = file.Close() && complete;
    return complete ? SaveOutcome::saved_in_place : SaveOutcome::failed_in_place;
}

// A directory, held open, and a name in it. The name is kept in place, as
// every name here is: saving never allocates, so it cannot fail for want of
// memory after it has begun to write.
struct Entry {
    Descriptor directory;
    char name[NAME_MAX + 1] = {};
};

// The directory of `path` and its last component, resolved as an open of
// `path` resolves them. Nothing for a path without a usable last component
// (empty, ".", "..", or ending in '/'), one longer than the system allows,
// or one whose directory cannot be reached.
std::optional<Entry> EntryOfPath(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return std::nullopt;
    // The directory: everything before the last component, without the
    // slashes that end it ("/" itself for a name in the root).
    std::string_view directory = slash == std::string_view::npos ? std::string_view{"."} : path.substr(0, slash);
    while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
    if (directory.empty()) directory = "/";
    char directoryPath[PATH_MAX];
    if (directory.size() >= sizeof directoryPath) return std::nullopt;
    std::memcpy(directoryPath, directory.data(), directory.size());
    directoryPath[directory.size()] = '\0';
    // O_PATH: the directory is only named through, which needs no read or
    // write permission on it; the kernel checks those at each use.
    Entry entry;
    entry.directory = Descriptor(::open(directoryPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!entry.directory) return std::nullopt;
    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    return entry;
}

// True when `entry` is the directory entry of `opened` itself, not a link.
bool IsEntryOf(const Entry& entry, const struct stat& opened) noexcept {
    struct stat named {};
    return ::fstatat(entry.directory.get(), entry.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The directory entry of the regular file open as `file`: the path's last
// component when that names the file; when it is a link, where the kernel
// says the file it opened lives. The link is not followed by hand: the
// kernel already did that, with its rules, when it opened the file.
std::optional<Entry> EntryOfOpenedFile(const std::filesystem::path& path, int file,
                                       const struct stat& opened) noexcept {
    if (auto entry = EntryOfPath(path.native()); entry && IsEntryOf(*entry, opened)) return entry;
    char location[PATH_MAX];
    char descriptorLink[32];
    std::snprintf(descriptorLink, sizeof descriptorLink, "/proc/self/fd/%d", file);
    const ssize_t length = ::readlink(descriptorLink, location, sizeof location);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof location || location[0] != '/') return std::nullopt;
    // A file removed since it was opened reads as "<path> (deleted)", which
    // names no entry of it.
    if (auto entry = EntryOfPath({location, static_cast<std::size_t>(length)}); entry && IsEntryOf(*entry, opened))
        return entry;
    return std::nullopt;
}

bool FillRandom(std::array<std::byte, kTemporaryNameRandomBytes>& bytes) noexcept {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

struct Temporary {
    Descriptor file;
    TemporaryNameText name;
};

// Creates a temporary file beside `entry`, exclusively: never through an
// existing name, a link included. Nothing, with `error` set (EEXIST when
// every name tried was taken), when none can be made.
std::optional<Temporary> CreateTemporary(const Entry& entry, mode_t mode, int& error) noexcept {
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::array<std::byte, kTemporaryNameRandomBytes> random{};
        if (!FillRandom(random)) {
            error = errno;
            return std::nullopt;
        }
        const TemporaryNameText name = TemporaryNameChars(random);
        Descriptor fd(::openat(entry.directory.get(), name.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd) return Temporary{std::move(fd), name};
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

// Writes the parts into the temporary file and closes it. The data must be
// on the device before a rename publishes it; otherwise a crash could leave
// the name on a file of holes.
bool FillDurably(Temporary& temporary, Parts parts, int& error) {
    bool complete = WriteParts(temporary.file.get(), parts) && ::fsync(temporary.file.get()) == 0;
    if (!complete) error = errno;
    if (!temporary.file.Close() && complete) {
        error = errno;
        complete = false;
    }
    return complete;
}

// Gives the replacement what the replaced file had beside its bytes: owner,
// group, access ACL and mode, so that it is the same file to everyone who
// had access to it. 0, or the error that refused it: a user cannot give a
// file to another user, and a replacement that is not theirs would take the
// file from its owner.
int TakeOverAccess(int replacement, int replaced, const struct stat& old) noexcept {
    struct stat made {};
    if (::fstat(replacement, &made) != 0) return errno;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(replacement, old.st_uid, old.st_gid) != 0)
        return errno;
    // The access ACL grants what the mode cannot say; the replacement must
    // have exactly the old one (a default ACL of the directory may have
    // given it another).
    static constexpr char kAccessAcl[] = "system.posix_acl_access";
    const ssize_t size = ::fgetxattr(replaced, kAccessAcl, nullptr, 0);
    if (size > 0) {
        const auto length = static_cast<std::size_t>(size);
        const std::unique_ptr<char[]> acl(new (std::nothrow) char[length]);
        if (!acl) return ENOMEM;
        const ssize_t read = ::fgetxattr(replaced, kAccessAcl, acl.get(), length);
        if (read < 0) return errno;
        if (::fsetxattr(replacement, kAccessAcl, acl.get(), static_cast<std::size_t>(read), 0) != 0) return errno;
    } else if (::fremovexattr(replacement, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return errno;
    }
    // Last: the chown clears set-user-ID and set-group-ID bits, and setting
    // an ACL rewrites the group bits.
    if (::fchmod(replacement, old.st_mode & 07777) != 0) return errno;
    return 0;
}

// Makes the rename itself durable. The new file is complete and in place
// whether or not this succeeds, so a failure here does not fail the save.
void SyncDirectory(const Entry& entry) {
    const Descriptor directory(::openat(entry.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) ::fsync(directory.get());
}

// The plain save of a name: open it for writing, creating it (through a
// link, where the link points), and write in place.
SaveOutcome SaveThroughName(const Entry& entry, Parts parts) {
    Descriptor file(
        ::openat(entry.directory.get(), entry.name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat opened {};
    if (!file || ::fstat(file.get(), &opened) != 0) return SaveOutcome::not_written;
    return WriteInPlace(std::move(file), opened, parts);
}

// Gives the complete temporary file the name in `entry`, which was free,
// without replacing anything that appeared there meanwhile. 0, or the error
// (EEXIST: the name is taken now).
int PublishUnderFreeName(const Entry& entry, const char* temporary) noexcept {
    const int directory = entry.directory.get();
    if (::renameat2(directory, temporary, directory, entry.name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No RENAME_NOREPLACE on this file system: a hard link refuses a taken
    // name just the same.
    if (::linkat(directory, temporary, directory, entry.name, 0) == 0) {
        ::unlinkat(directory, temporary, 0);
        return 0;
    }
    if (errno == EEXIST) return errno;
    // No hard links either (FAT): a plain rename, which could only replace
    // what appeared in the instant since the name was found free.
    return ::renameat(directory, temporary, directory, entry.name) == 0 ? 0 : errno;
}

// The path names nothing a plain open would reach.
SaveOutcome SaveUnderNewName(const std::filesystem::path& path, Parts parts) noexcept {
    const auto entry = EntryOfPath(path.native());
    if (!entry) return SaveOutcome::not_written;  // no such directory
    struct stat present {};
    if (::fstatat(entry->directory.get(), entry->name, &present, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link to a file that does not exist: the plain write creates that
        // file, if the kernel lets it follow the link.
        return SaveThroughName(*entry, parts);
    }
    if (errno != ENOENT) return SaveOutcome::not_written;

    int error = 0;
    auto temporary = CreateTemporary(*entry, 0666, error);  // 0666: the umask decides, as for any new file
    if (!temporary) return IsLackOfResources(error) ? SaveOutcome::not_written : SaveThroughName(*entry, parts);
    const auto discard = [&] { ::unlinkat(entry->directory.get(), temporary->name.data(), 0); };
    if (!FillDurably(*temporary, parts, error)) {
        discard();
        return SaveOutcome::not_written;
    }
    error = PublishUnderFreeName(*entry, temporary->name.data());
    if (error == 0) {
        SyncDirectory(*entry);
        return SaveOutcome::saved_atomically;
    }
    discard();
    // EEXIST: something took the name meanwhile; the plain write writes into it.
    return IsLackOfResources(error) ? SaveOutcome::not_written : SaveThroughName(*entry, parts);
}

// The path opened a regular file with one link: replace it atomically where
// that keeps everything but its bytes, otherwise write it in place.
SaveOutcome ReplaceOpenedFile(const std::filesystem::path& path, Descriptor file, const struct stat& opened,
                              Parts parts) {
    const auto entry = EntryOfOpenedFile(path, file.get(), opened);
    if (!entry) return WriteInPlace(std::move(file), opened, parts);

    int error = 0;
    auto temporary = CreateTemporary(*entry, 0600, error);
    if (!temporary)
        return IsLackOfResources(error) ? SaveOutcome::not_written : WriteInPlace(std::move(file), opened, parts);
    const int directory = entry->directory.get();
    const auto discard = [&] { ::unlinkat(directory, temporary->name.data(), 0); };

    error = TakeOverAccess(temporary->file.get(), file.get(), opened);
    if (error != 0) {
        discard();
        return IsLackOfResources(error) ? SaveOutcome::not_written : WriteInPlace(std::move(file), opened, parts);
    }
    if (!FillDurably(*temporary, parts, error)) {
        discard();
        return SaveOutcome::not_written;
    }
    if (::renameat(directory, temporary->name.data(), directory, entry->name) != 0) {
        // Refused (the file is a mount point, the directory is sticky and
        // the file another user's, ...): the plain write may still be allowed.
        error = errno;
        discard();
        return IsLackOfResources(error) ? SaveOutcome::not_written : WriteInPlace(std::move(file), opened, parts);
    }
    SyncDirectory(*entry);
    return SaveOutcome::saved_atomically;
}

}  // namespace

SaveOutcome SaveFile(const std::filesystem::path& target, Parts parts) noexcept {
    // What a plain write would open, without creating or truncating anything
    // yet: the kernel resolves the links and applies its rules (permissions,
    // read-only mounts, protected links), and everything after acts on what
    // it opened. For a FIFO this waits for a reader, as the plain write does.
    Descriptor file(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!file) return errno == ENOENT ? SaveUnderNewName(target, parts) : SaveOutcome::not_written;
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return SaveOutcome::not_written;
    // A device or FIFO is written through; a file with several links keeps
    // them together. Neither can be replaced without destroying it.
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1) return WriteInPlace(std::move(file), opened, parts);
    return ReplaceOpenedFile(target, std::move(file), opened, parts);
}

}  // namespace orvane::files
