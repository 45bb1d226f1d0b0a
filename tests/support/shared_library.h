// Loading a shared library by file name and looking up its exports, the way
// a JVM does: dlopen on POSIX, LoadLibraryW on Windows. The build compiles
// exactly one of shared_library_posix.cpp and shared_library_win32.cpp.
#pragma once

#include <string>

namespace orvane::testing {

class SharedLibrary {
public:
    // A bare `fileName` is looked up in the current directory; a path (on
    // POSIX: a name with a slash) is loaded from where it points.
    explicit SharedLibrary(const std::string& fileName);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why loading failed: the failing call and the system's error.
    const std::string& error() const { return error_; }
    // The address of an exported function, or null.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Calls an exported function through a pointer of the right type.
template <typename Function>
Function SymbolAs(const SharedLibrary& library, const char* name) {
    return reinterpret_cast<Function>(library.Symbol(name));
}

}  // namespace orvane::testing
