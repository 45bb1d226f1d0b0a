// One run of a node at a time: a run holds an exclusive lock on the file
// beside its dump ("node-3.lock") until it ends; the lock ends with the
// process however it ends. A second run of the same node (a job requeued
// while the first still runs) is refused instead of sharing its images and
// its dump. The build compiles node_lock_posix.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::farm {

class NodeLock {
public:
    // Nothing when another process holds it or the file cannot be opened;
    // `error` then says which.
    static std::optional<NodeLock> Acquire(const std::filesystem::path& path, std::string& error);

    NodeLock(NodeLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    NodeLock& operator=(NodeLock&&) = delete;
    ~NodeLock();

private:
    explicit NodeLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace orvane::farm
