// Replacing a file so that its path always names a complete file: the old
// one until the new one is entirely on disk, then the new one.
//
// The bytes go to a temporary file beside the target (same directory, so the
// final step is a rename within one file system), are flushed to the device,
// and only then does the temporary file take the target's name in one atomic
// step. A crash, a full disk or a failing write at any point leaves the old
// file as it was; the temporary file is removed on every failure path.
//
// The build compiles exactly one of durable_file_posix.cpp and
// durable_file_win32.cpp; the naming of the temporary file is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace orvane::files {

// Writes the concatenation of `parts` to `target`. False on any failure,
// with `target` untouched. Never throws.
bool ReplaceFileDurably(const std::filesystem::path& target, std::span<const std::span<const std::byte>> parts);

// The file a replacement of `target` must replace: `target` itself, or when
// it is a symbolic link the file the link leads to, so that saving through a
// link updates the linked file and keeps the link, as writing in place would.
std::filesystem::path ReplacementTarget(const std::filesystem::path& target);

// The name of the temporary file for `target`: hidden on POSIX, unique per
// process and per attempt so that two writers never share one.
std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target, std::uint64_t processId,
                                          unsigned attempt);

// How many names TemporaryPathBeside is asked for before giving up; a name
// is taken only by a writer of this process or a stale file of a dead one.
inline constexpr unsigned kTemporaryNameAttempts = 64;

}  // namespace orvane::files
