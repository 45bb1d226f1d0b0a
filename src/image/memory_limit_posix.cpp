// Reading the memory limits of this process's cgroups.
#include "image/memory_limit_posix.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

namespace {

// cgroup v1 reports "no limit" as the largest page-aligned signed 64-bit
// count; anything this large is no limit in practice.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return content;
}

std::optional<std::uint64_t> ParseCount(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> ReadCount(const std::string& path) {
    const auto content = ReadSmallFile(path);
    return content ? ParseCount(*content) : std::nullopt;
}

// The value of `key` in a memory.stat file ("key value" lines).
std::optional<std::uint64_t> StatField(const std::string& stat, std::string_view key) {
    std::istringstream lines{stat};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view view = line;
        if (view.size() > key.size() && view.starts_with(key) && view[key.size()] == ' ')
            return ParseCount(view.substr(key.size() + 1));
    }
    return std::nullopt;
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool ListHas(std::string_view commaList, std::string_view item) {
    for (const auto& part : Split(commaList, ',')) {
        if (part == item) return true;
    }
    return false;
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string UnescapeMountPath(std::string_view text) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
            continue;
        }
        path += text[i];
    }
    return path;
}

enum class Version { v1, v2 };

struct Hierarchy {
    std::string mountPoint;
    std::string directory;  // the process's cgroup, inside mountPoint
};

// Where the process's memory cgroup of this version is mounted, if it is.
std::optional<Hierarchy> FindHierarchy(Version version, const std::string& cgroups, const std::string& mountinfo) {
    // "hierarchy-id:controllers:path"; v2 is "0::path".
    std::optional<std::string> cgroupPath;
    std::istringstream cgroupLines{cgroups};
    std::string line;
    while (std::getline(cgroupLines, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view id = std::string_view{line}.substr(0, first);
        const std::string_view controllers = std::string_view{line}.substr(first + 1, second - first - 1);
        const bool matches = version == Version::v2 ? id == "0" && controllers.empty() : ListHas(controllers, "memory");
        if (matches) {
            cgroupPath = line.substr(second + 1);
            break;
        }
    }
    if (!cgroupPath) return std::nullopt;

    // "id parent major:minor root mount-point options [optional...] - type source super-options"
    std::istringstream mountLines{mountinfo};
    while (std::getline(mountLines, line)) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const auto fields = Split(std::string_view{line}.substr(0, dash), ' ');
        const auto tail = Split(std::string_view{line}.substr(dash + 3), ' ');
        if (fields.size() < 5 || tail.size() < 3) continue;
        const bool matches = version == Version::v2 ? tail[0] == "cgroup2"
                                                    : tail[0] == "cgroup" && ListHas(tail[2], "memory");
        if (!matches) continue;

        // The mount shows the hierarchy from `root` down; the process's cgroup
        // must lie inside it to be reachable through it.
        const std::string root = UnescapeMountPath(fields[3]);
        std::string relative;
        if (root == "/") {
            relative = *cgroupPath;
        } else if (cgroupPath->starts_with(root) &&
                   (cgroupPath->size() == root.size() || (*cgroupPath)[root.size()] == '/')) {
            relative = cgroupPath->substr(root.size());
        } else {
            continue;
        }
        const std::string mountPoint = UnescapeMountPath(fields[4]);
        while (!relative.empty() && relative.back() == '/') relative.pop_back();
        return Hierarchy{mountPoint, mountPoint + relative};
    }
    return std::nullopt;
}

// The room one cgroup's limit leaves, or nothing when it has no limit.
std::optional<std::uint64_t> RoomAt(Version version, const std::string& directory) {
    const auto limit = version == Version::v2 ? ReadCount(directory + "/memory.max")  // "max" parses as nothing
                                              : ReadCount(directory + "/memory.limit_in_bytes");
    if (!limit || *limit >= kNoLimitFrom) return std::nullopt;

    const auto usage = ReadCount(directory + (version == Version::v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    std::uint64_t committed = usage.value_or(0);
    if (const auto stat = ReadSmallFile(directory + "/memory.stat")) {
        // v1 gives the whole subtree's figures as total_*; v2's are of the subtree anyway.
        const bool v1 = version == Version::v1;
        const auto active = StatField(*stat, v1 ? "total_active_file" : "active_file");
        const auto inactive = StatField(*stat, v1 ? "total_inactive_file" : "inactive_file");
        const std::uint64_t droppable = active.value_or(0) + inactive.value_or(0);
        committed -= std::min(committed, droppable);
    }
    return *limit > committed ? *limit - committed : 0;
}

std::optional<std::uint64_t> RoomIn(Version version, const Hierarchy& hierarchy) {
    std::optional<std::uint64_t> room;
    std::string directory = hierarchy.directory;
    for (;;) {
        if (const auto here = RoomAt(version, directory)) room = room ? std::min(*room, *here) : *here;
        if (directory.size() <= hierarchy.mountPoint.size()) break;
        directory.erase(directory.rfind('/'));
        if (directory.size() < hierarchy.mountPoint.size()) break;
    }
    return room;
}

}  // namespace

std::optional<std::uint64_t> MemoryRoomUnderCgroupLimits() {
    const auto cgroups = ReadSmallFile("/proc/self/cgroup");
    const auto mountinfo = ReadSmallFile("/proc/self/mountinfo");
    if (!cgroups || !mountinfo) return std::nullopt;

    std::optional<std::uint64_t> room;
    // A system may mount both, each version with controllers of its own.
    for (const Version version : {Version::v2, Version::v1}) {
        const auto hierarchy = FindHierarchy(version, *cgroups, *mountinfo);
        if (!hierarchy) continue;
        if (const auto here = RoomIn(version, *hierarchy)) room = room ? std::min(*room, *here) : *here;
    }
    return room;
}

}  // namespace orvane::platform
