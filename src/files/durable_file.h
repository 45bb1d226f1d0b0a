// Saving a file: where the bytes go, and when the save is atomic.
//
// This is the one place that states the policy; docs/reliability.md points
// here. A save writes where a plain write of the path (open for writing,
// creating or truncating, then write) would have written, and refuses where
// that open would be refused. Within that, it is atomic wherever replacing
// the file destroys nothing:
//
// Atomic: the path names the old file until the new one is complete on
// disk, then the new one; a crash, a full disk or a failing write leaves the
// old file as it was. The bytes go to a temporary file in the same directory
// (so the last step is a rename within one file system), are flushed to the
// device, and then take the file's name in one step; on POSIX the directory
// is flushed after. This is done for exactly two kinds of target:
//   - a path that names nothing yet: the new file appears whole or not at
//     all, and never replaces anything that appeared at the name meanwhile;
//   - an existing regular file with one link that the caller could open for
//     writing, when the replacement can be given everything of the old file
//     but its bytes: on POSIX its owner, group, mode and access ACL, on
//     Windows its attributes. When the path is a symbolic link to such a
//     file, the file the system opened is replaced in its own directory,
//     found from the opened file, and the link is kept.
//
// In place: the file the path opened is emptied and written, as a plain
// write would do, in every other case where the open succeeds: a device, a
// FIFO (the open waits for a reader, as a plain write's does), a file with
// more than one link (its links stay together), a link to a file that does
// not exist yet (the system creates it where the link points), another
// user's file that the caller may write (it keeps its owner). A regular file
// left short by a write that fails midway, or by a crash, is shorter than its
// size field announces, so no load accepts it. A save that would be atomic
// falls back to in place when the directory refuses a temporary file (the
// caller may write the file but not the directory), when no free temporary
// name is found, or when the rename is refused (Windows: another program
// holds the file open with read and write sharing, as C's fopen opens files;
// POSIX: the file is a mount point).
//
// Nothing is written when the open for writing is refused (a write-protected
// file, a directory, a read-only file system, a link the kernel will not
// follow, such as another user's link in a sticky directory, a missing
// directory) and whenever the system lacks the resources for a temporary
// file or its contents (a full disk, quota, memory or file handles): the
// atomic replace exists for exactly that moment, and writing in place then
// would destroy the old file.
//
// Links are never resolved by hand: the system follows them, with its own
// rules, when it opens the path, and the save acts on what was opened.
//
// Temporary files are named ".orvane-<16 hex digits>.tmp" from random bytes,
// created exclusively (never through an existing name or link) and retried
// with fresh names, so that another user can neither predict nor occupy
// them. One is left behind only by a crash in the middle of a save.
//
// Limits: on Windows the replacement takes the permissions the directory
// gives new files, not an explicit ACL of the old file; on POSIX, extended
// attributes other than the access ACL are not carried over.
//
// The build compiles exactly one of durable_file_posix.cpp and
// durable_file_win32.cpp; the naming of the temporary file is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace orvane::files {

// How a save ended, for the caller and for tests.
enum class SaveOutcome {
    saved_atomically,  // the path names the complete new file, published in one step
    saved_in_place,    // the bytes went, complete, into the file the path opened
    not_written,       // nothing was written: what the path named is as it was
    failed_in_place,   // a write in place failed partway: the file holds a part
};

// True when every byte reached the target.
constexpr bool Saved(SaveOutcome outcome) {
    return outcome == SaveOutcome::saved_atomically || outcome == SaveOutcome::saved_in_place;
}

// Writes the concatenation of `parts` to `target` by the policy above.
// Never throws.
SaveOutcome SaveFile(const std::filesystem::path& target, std::span<const std::span<const std::byte>> parts);

inline constexpr std::size_t kTemporaryNameRandomBytes = 8;

// ".orvane-<hex of random>.tmp": short, whatever the target's name, so that
// a target name of the longest length the file system allows still has room
// for its temporary file beside it.
std::filesystem::path TemporaryName(const std::array<std::byte, kTemporaryNameRandomBytes>& random);

// How many fresh names are tried before a save gives up the atomic replace.
// With random names a taken one means a stale file or a planted one; a
// second collision in a row is as good as impossible by chance.
inline constexpr unsigned kTemporaryNameAttempts = 16;

}  // namespace orvane::files
