// An fcntl record lock: unlike flock it is honoured across machines on NFS,
// where a farm's output directory usually lives. It ends when the process
// closes any descriptor of the file, so the file is opened only here.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "node_lock.h"

namespace orvane::farm {

std::optional<NodeLock> NodeLock::Acquire(const std::filesystem::path& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    if (fcntl(fd, F_SETLK, &whole) != 0) {
        const int reason = errno;
        close(fd);
        error = reason == EACCES || reason == EAGAIN
                    ? "another run of this node holds " + path.string()
                    : "cannot lock " + path.string() + ": " + std::strerror(reason);
        return std::nullopt;
    }
    return NodeLock(fd);
}

NodeLock::~NodeLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace orvane::farm
