// Saving a file: where the bytes go, and when the save is atomic.
//
// The policy is stated once, for users, in docs/reliability.md ("Where a
// save writes"); this comment says how the code carries it out. In short: a
// save writes where a plain write of the path (open for writing, creating or
// truncating, then write) would write, refuses where that open is refused,
// and is atomic wherever replacing the file destroys nothing.
//
// First the path is opened for writing as it stands, without creating or
// truncating: the system resolves the links with its own rules (permissions,
// read-only mounts, protected or forbidden links) and everything after acts
// on what it opened. Links are never resolved by hand.
//
// Atomic (a free name, or an opened regular file with one link): the bytes
// go to a temporary file in the directory of the file that was opened (so
// the last step is a rename within one file system); replacing a file, it is
// given the old file's owner, group, mode and access ACL (Windows: its
// attributes). It is flushed to the device, then renamed over the file; on
// POSIX the directory is flushed after. A free name is taken without replacing anything that appeared there
// meanwhile.
//
// In place: the opened file is emptied and written. A regular file left
// short by a failed write or a crash is shorter than its size field
// announces, so no load accepts it. An atomic save falls back to this when
// no temporary file can be made, when the replacement cannot be given what
// the old file had beside its bytes (another user's file), or when the
// rename is refused (a mount point; Windows:
// a holder without delete sharing).
//
// Nothing is written when the open is refused, and whenever the system
// lacks the resources for a temporary file or its contents: the atomic
// replace exists for exactly that moment, and writing in place then would
// destroy the old file.
//
// Temporary files are named ".orvane-<16 hex digits>.tmp" from random bytes,
// created exclusively (never through an existing name or link) and retried
// with fresh names, so that another user can neither predict nor occupy
// them. One is left behind only by a crash in the middle of a save.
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
SaveOutcome SaveFile(const std::filesystem::path& target, std::span<const std::span<const std::byte>> parts) noexcept;

inline constexpr std::size_t kTemporaryNameRandomBytes = 8;

// ".orvane-<hex of random>.tmp": short, whatever the target's name, so that
// a target name of the longest length the file system allows still has room
// for its temporary file beside it. The text form is built in place, without
// allocating, with its terminating NUL.
inline constexpr std::size_t kTemporaryNameLength = 8 + 2 * kTemporaryNameRandomBytes + 4;
using TemporaryNameText = std::array<char, kTemporaryNameLength + 1>;
TemporaryNameText TemporaryNameChars(const std::array<std::byte, kTemporaryNameRandomBytes>& random) noexcept;
std::filesystem::path TemporaryName(const std::array<std::byte, kTemporaryNameRandomBytes>& random);

// How many fresh names are tried before a save gives up the atomic replace.
// With random names a taken one means a stale file or a planted one; a
// second collision in a row is as good as impossible by chance.
inline constexpr unsigned kTemporaryNameAttempts = 16;

}  // namespace orvane::files
