/*
 * Loads a DLL on construction, looks up exports through the kept handle and frees it on
 * destruction; a failed load leaves the handle null and a message in error_.
 */
#include "support/shared_library.h"

#include <windows.h>

namespace orvane::testing {

SharedLibrary::SharedLibrary(const std::string& fileName) {
    const std::wstring wide(fileName.begin(), fileName.end());
    handle_ = ::LoadLibraryW(wide.c_str());
    if (handle_ == nullptr)
        error_ = "LoadLibraryW(\"" + fileName + "\"): GetLastError() == " + std::to_string(::GetLastError());
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::Symbol(const char* name) const {
    // Without a loaded module, every lookup gives null and GetProcAddress is not called.
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace orvane::testing
