// How much memory the cgroups of this process still let it commit.
//
// Shared memory is charged to the memory cgroup of the process that first
// touches (or reserves) its pages. In a container whose memory limit is
// below the size of its /dev/shm, reserving a block that does not fit under
// the limit does not fail: the kernel's OOM killer ends the process (the
// JVM) instead. So before reserving, a creator asks how much room the limit
// leaves and refuses a block that would not fit.
//
// Read from the cgroup files the process can see (Linux): cgroup v2
// memory.max, memory.current and memory.stat, and cgroup v1
// memory.limit_in_bytes, memory.usage_in_bytes and memory.stat, for the
// process's own memory cgroup and every ancestor up to the root of the
// mounted hierarchy. At each level with a limit, the room is the limit less
// the usage, where file cache the kernel can drop (active_file and
// inactive_file) counts as free; the room is the smallest over all levels.
// Swap is not counted. A level whose files cannot be read sets no limit.
#pragma once

#include <cstdint>
#include <optional>

namespace orvane::platform {

// Bytes that may still be committed under every known memory limit of this
// process's cgroups; nothing when no limit is known.
std::optional<std::uint64_t> MemoryRoomUnderCgroupLimits();

}  // namespace orvane::platform
