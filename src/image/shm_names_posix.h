// How a caller's object name becomes a POSIX shared-memory object name.
//
// The caller's name is any run of bytes (the Java side hands over modified
// UTF-8, a producer may hand over anything). A shm object name is one file
// name in one flat namespace, so the bytes are never used as they are: the
// name is a fixed prefix per kind of object, then every caller byte outside
// [A-Za-z0-9._-] written as '%' and two upper-case hex digits. Hence
//   - no caller name can contain a '/' or be "." or ".." once mapped, so it
//     cannot leave the namespace or name a directory;
//   - a mapping and a mutex of the same caller name never collide;
//   - the mapping is reversible, so every object can be traced back to the
//     caller name it was made for.
// A name that is empty, or longer than one file name once escaped, has no
// object name at all: the caller then gets no object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

enum class ShmKind { mapping, mutex };

inline constexpr std::string_view kShmMappingPrefix = "/orvane.map.";
inline constexpr std::string_view kShmMutexPrefix = "/orvane.mtx.";

// Longest object name after its leading '/': Linux's NAME_MAX, fixed here
// because it is part of the naming protocol other producers follow.
inline constexpr std::size_t kMaxShmNameLength = 255;

// "/orvane.map." or "/orvane.mtx." plus the escaped caller name, or nothing
// when the caller name is empty or the result would be too long.
std::optional<std::string> ShmObjectName(ShmKind kind, std::string_view callerName);

// The caller name an object name was made from, or nothing when the object
// name is not one ShmObjectName produces for that kind.
std::optional<std::string> CallerNameFromShm(ShmKind kind, std::string_view objectName);

}  // namespace orvane::platform
