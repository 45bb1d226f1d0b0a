// Saving a file on Windows: open what a plain write would open, then either
// replace it atomically (temporary file, FlushFileBuffers, MoveFileExW with
// write-through) or write it in place, as durable_file.h describes.
#include "files/durable_file.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace orvane::files {

namespace {

using Parts = std::span<const std::span<const std::byte>>;

// No sharing restriction: others may open the file meanwhile, as they may
// while a plain write has it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns one file handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool Close() {
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The system lacks what the save needs. Writing in place instead would
// most likely fail as well, and would destroy the old file on the way.
bool IsLackOfResources(DWORD error) noexcept {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_NOT_ENOUGH_QUOTA:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_TOO_MANY_OPEN_FILES: return true;
        default: return false;
    }
}

Handle OpenForWriting(const wchar_t* path, DWORD disposition) noexcept {
    return Handle(
        ::CreateFileW(path, GENERIC_WRITE, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool WriteAll(HANDLE file, std::span<const std::byte> bytes) noexcept {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count; write large blocks in pieces.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes = bytes.subspan(written);
    }
    return true;
}

bool WriteParts(HANDLE file, Parts parts) noexcept {
    for (const auto part : parts)
        if (!WriteAll(file, part)) return false;
    return true;
}

// A path in storage of its own, as long as a Win32 path can be ("\\?\"
// form included). Saving builds every path in one of these, taken with a
// non-throwing new, so that it cannot fail for want of memory after it has
// begun, and never throws.
struct WidePath {
    static constexpr std::size_t kCapacity = 32'768;
    wchar_t text[kCapacity];  // NUL-terminated
    std::size_t size = 0;

    // `start` followed by the ASCII `end`; false when that does not fit.
    bool Assign(std::wstring_view start, const char* end) noexcept {
        size = 0;
        for (const wchar_t c : start) {
            if (size + 1 >= kCapacity) return false;
            text[size++] = c;
        }
        for (; *end != '\0'; ++end) {
            if (size + 1 >= kCapacity) return false;
            text[size++] = static_cast<wchar_t>(*end);
        }
        text[size] = L'\0';
        return true;
    }
};
using WidePathBox = std::unique_ptr<WidePath>;

WidePathBox NewWidePath() noexcept { return WidePathBox(new (std::nothrow) WidePath); }

// How long the part of `path` before its last component is: its directory
// with the separator that ends it, a drive ("C:"), or nothing (0). Nothing
// at all when the path has no last component (it ends with a separator, or
// is a drive alone). The temporary file's path is that part and its name.
std::optional<std::size_t> DirectoryLength(std::wstring_view path) noexcept {
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::size_t start = separator != std::wstring_view::npos ? separator + 1
                              : path.size() >= 2 && path[1] == L':' ? 2
                                                                    : 0;
    if (start >= path.size()) return std::nullopt;
    return start;
}

// The plain write, through the file the path opened.
SaveOutcome WriteInPlace(Handle file, Parts parts) noexcept {
    const bool disk = ::GetFileType(file.get()) == FILE_TYPE_DISK;
    // A file is emptied first, as a plain write's truncation does: a write
    // that fails midway then leaves a file shorter than its size field,
    // which every load refuses, rather than new bytes over an old tail.
    const LARGE_INTEGER start{};
    if (disk && (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())))
        return SaveOutcome::not_written;
    bool complete = WriteParts(file.get(), parts);
    // Devices such as NUL have nothing to flush.
    if (disk) complete = complete && ::FlushFileBuffers(file.get()) != 0;
    complete = file.Close() && complete;
    return complete ? SaveOutcome::saved_in_place : SaveOutcome::failed_in_place;
}

// The plain save of a path: open it for writing, creating it, and write in
// place.
SaveOutcome SaveThroughName(const std::filesystem::path& path, Parts parts) noexcept {
    Handle file = OpenForWriting(path.c_str(), OPEN_ALWAYS);
    if (!file) return SaveOutcome::not_written;
    return WriteInPlace(std::move(file), parts);
}

bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// True when `path` itself, not a link, names the opened file.
bool PathNamesFile(const std::filesystem::path& path, const BY_HANDLE_FILE_INFORMATION& opened) noexcept {
    // No access asked: only the entry's identity is read, without following
    // a link there.
    const Handle entry(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION named{};
    return entry && ::GetFileInformationByHandle(entry.get(), &named) &&
           (named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && IsSameFile(named, opened);
}

// Where the opened file lives, as the system names it ("\\?\C:\...");
// through a link, the file the link leads to. Null when it cannot tell.
WidePathBox FinalPathOf(HANDLE file) noexcept {
    WidePathBox path = NewWidePath();
    if (!path) return nullptr;
    const DWORD length = ::GetFinalPathNameByHandleW(file, path->text, static_cast<DWORD>(WidePath::kCapacity),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= WidePath::kCapacity) return nullptr;
    path->size = length;
    return path;
}

bool FillRandom(std::array<std::byte, kTemporaryNameRandomBytes>& bytes) noexcept {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

struct Temporary {
    Handle file;
    WidePathBox path;
};

// Creates a temporary file in `directory` (a directory ending in its
// separator, a drive, or empty: the current one; see DirectoryLength),
// exclusively. Nothing, with `error` set, when none can be made.
std::optional<Temporary> CreateTemporary(std::wstring_view directory, DWORD& error) noexcept {
    WidePathBox path = NewWidePath();
    if (!path) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return std::nullopt;
    }
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::array<std::byte, kTemporaryNameRandomBytes> random{};
        if (!FillRandom(random)) {
            error = ERROR_GEN_FAILURE;
            return std::nullopt;
        }
        if (!path->Assign(directory, TemporaryNameChars(random).data())) {
            error = ERROR_FILENAME_EXCED_RANGE;
            return std::nullopt;
        }
        Handle file = OpenForWriting(path->text, CREATE_NEW);
        if (file) return Temporary{std::move(file), std::move(path)};
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    error = ERROR_FILE_EXISTS;
    return std::nullopt;
}

// Writes the parts into the temporary file and closes it. The data must be
// on the device before the move publishes it; otherwise a crash could leave
// the name on an incomplete file.
bool FillDurably(Temporary& temporary, Parts parts) noexcept {
    const bool complete = WriteParts(temporary.file.get(), parts) && ::FlushFileBuffers(temporary.file.get()) != 0;
    return temporary.file.Close() && complete;
}

// Gives the replacement the attributes of the file it replaces (hidden,
// system, ...), as a plain write keeps them. A read-only file never gets
// here: it cannot be opened for writing.
bool KeepAttributes(HANDLE replacement, const BY_HANDLE_FILE_INFORMATION& old) noexcept {
    constexpr DWORD kKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = old.dwFileAttributes & kKept;
    if (basic.FileAttributes == 0) return true;
    return ::SetFileInformationByHandle(replacement, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The path names nothing a plain open would reach.
SaveOutcome SaveUnderNewName(const std::filesystem::path& path, Parts parts) noexcept {
    const std::wstring_view name = path.native();
    const auto directory = DirectoryLength(name);
    if (!directory) return SaveOutcome::not_written;
    DWORD error = 0;
    auto temporary = CreateTemporary(name.substr(0, *directory), error);
    if (!temporary) return IsLackOfResources(error) ? SaveOutcome::not_written : SaveThroughName(path, parts);
    if (!FillDurably(*temporary, parts)) {
        ::DeleteFileW(temporary->path->text);
        return SaveOutcome::not_written;
    }
    // Without MOVEFILE_REPLACE_EXISTING: never over what appeared at the
    // name meanwhile. Write-through: the call returns once the rename is on
    // disk too.
    if (::MoveFileExW(temporary->path->text, path.c_str(), MOVEFILE_WRITE_THROUGH) != 0)
        return SaveOutcome::saved_atomically;
    error = ::GetLastError();
    ::DeleteFileW(temporary->path->text);
    // Taken meanwhile, or a link to a file that does not exist: the plain
    // write writes into whatever the name now opens.
    return IsLackOfResources(error) ? SaveOutcome::not_written : SaveThroughName(path, parts);
}

// The path opened a file on disk with one link: replace it atomically in
// its own directory, falling back to the plain write where that is refused.
SaveOutcome ReplaceOpenedFile(const std::filesystem::path& path, Handle file, const BY_HANDLE_FILE_INFORMATION& opened,
                              Parts parts) noexcept {
    WidePathBox finalPath;
    const wchar_t* location = path.c_str();
    if (!PathNamesFile(path, opened)) {
        finalPath = FinalPathOf(file.get());
        if (!finalPath) return WriteInPlace(std::move(file), parts);
        location = finalPath->text;
    }
    const std::wstring_view locationName = location;
    const auto directory = DirectoryLength(locationName);
    if (!directory) return WriteInPlace(std::move(file), parts);
    DWORD error = 0;
    auto temporary = CreateTemporary(locationName.substr(0, *directory), error);
    if (!temporary) return IsLackOfResources(error) ? SaveOutcome::not_written : WriteInPlace(std::move(file), parts);
    if (!KeepAttributes(temporary->file.get(), opened)) {
        ::DeleteFileW(temporary->path->text);
        return WriteInPlace(std::move(file), parts);
    }
    if (!FillDurably(*temporary, parts)) {
        ::DeleteFileW(temporary->path->text);
        return SaveOutcome::not_written;
    }
    // A file cannot be replaced while anyone, this process included, holds
    // it open; ours goes first.
    file.Close();
    if (::MoveFileExW(temporary->path->text, location, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        0)
        return SaveOutcome::saved_atomically;
    error = ::GetLastError();
    ::DeleteFileW(temporary->path->text);
    // Refused, most often because another program holds the file open with
    // read and write sharing but not delete sharing (as C's fopen opens
    // files): the plain write is still allowed.
    return IsLackOfResources(error) ? SaveOutcome::not_written : SaveThroughName(path, parts);
}

}  // namespace

SaveOutcome SaveFile(const std::filesystem::path& target, Parts parts) noexcept {
    // What a plain write would open, without creating or truncating anything
    // yet: the system resolves links and applies its rules (access, sharing,
    // read-only files), and everything after acts on what it opened.
    Handle file = OpenForWriting(target.c_str(), OPEN_EXISTING);
    if (!file) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? SaveUnderNewName(target, parts) : SaveOutcome::not_written;
    // A device (NUL, a pipe, a console) is written through.
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information))
        return WriteInPlace(std::move(file), parts);
    // Windows refuses to open a read-only file for writing, but a Windows
    // layer over POSIX permissions may let an administrator open it; the
    // attribute, not who asks, decides, as it does on Windows itself.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return SaveOutcome::not_written;
    // A file with several links keeps them together.
    if (information.nNumberOfLinks != 1) return WriteInPlace(std::move(file), parts);
    return ReplaceOpenedFile(target, std::move(file), information, parts);
}

}  // namespace orvane::files
