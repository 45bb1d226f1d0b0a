// How a caller's object name becomes a POSIX shared-memory object name.
//
// The caller's name is any run of bytes (the Java side hands over modified
// UTF-8, a producer may hand over anything). A shm object name is one file
// name in one flat namespace that every user of the machine shares, so the
// bytes are never used as they are: the name is a prefix per user and kind
// of object, "/orvane.<euid>.map." or "/orvane.<euid>.mtx." with the effective
// uid in decimal, then every caller byte outside [A-Za-z0-9._-] written as
// '%' and two upper-case hex digits. Hence
//   - each user has a namespace of their own: another user's images, live or
//     left over from a crash, never take the names this user asks for;
//   - no caller name can contain a '/' or be "." or ".." once mapped, so it
//     cannot leave the namespace or name a directory;
//   - a mapping and a mutex of the same caller name never collide;
//   - the mapping is reversible, so every object can be traced back to the
//     caller name it was made for.
// A name that is empty, or longer than one file name once prefixed and
// escaped, has no object name at all: the caller then gets no object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

enum class ShmKind { mapping, mutex };

// Longest object name after its leading '/': Linux's NAME_MAX, fixed here
// because it is part of the naming protocol other producers follow.
inline constexpr std::size_t kMaxShmNameLength = 255;

// "/orvane.<userId>.map." or "/orvane.<userId>.mtx.".
std::string ShmPrefix(ShmKind kind, std::uint32_t userId);

// The effective user of the calling process, whose namespace it uses.
std::uint32_t ShmUser();

// The prefix plus the escaped caller name, or nothing when the caller name
// is empty or the result would be too long. Without a user: ShmUser()'s.
std::optional<std::string> ShmObjectName(ShmKind kind, std::string_view callerName, std::uint32_t userId);
std::optional<std::string> ShmObjectName(ShmKind kind, std::string_view callerName);

// The caller name an object name was made from, or nothing when the object
// name is not one ShmObjectName produces for that kind and user.
std::optional<std::string> CallerNameFromShm(ShmKind kind, std::string_view objectName, std::uint32_t userId);
std::optional<std::string> CallerNameFromShm(ShmKind kind, std::string_view objectName);

}  // namespace orvane::platform
