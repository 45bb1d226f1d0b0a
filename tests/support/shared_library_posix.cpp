#include "support/shared_library.h"

#include <dlfcn.h>

namespace orvane::testing {

SharedLibrary::SharedLibrary(const std::string& fileName) {
    // dlopen would search the system's library path for a bare name.
    const std::string path = fileName.find('/') == std::string::npos ? "./" + fileName : fileName;
    // Never unmapped, as a JVM keeps a library for good (it unloads one only
    // with its class loader). The library carries its own C++ runtime, whose
    // exception-handling reserve is allocated at load and never freed:
    // unmapping it would turn that reserve into a leak, which the address
    // sanitizer build reports.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) error_ = std::string("dlopen(\"") + path + "\"): " + ::dlerror();
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

}  // namespace orvane::testing
