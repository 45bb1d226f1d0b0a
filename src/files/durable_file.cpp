// The part of the durable replacement that every platform shares.
#include "files/durable_file.h"

#include <string>

namespace orvane::files {

std::filesystem::path ReplacementTarget(const std::filesystem::path& target) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) return target;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
    return error ? target : resolved;
}

std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target, std::uint64_t processId,
                                          unsigned attempt) {
    // ".<name>.<pid>.<attempt>.tmp" in the target's own directory: the rename
    // that publishes it must not cross file systems, and a leftover from a
    // crashed writer is recognisable and never mistaken for a dump.
    std::filesystem::path name = ".";
    name += target.filename();
    name += "." + std::to_string(processId) + "." + std::to_string(attempt) + ".tmp";
    return target.parent_path() / name;
}

}  // namespace orvane::files
