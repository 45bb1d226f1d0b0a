#include "support/shared_library.h"

#include <dlfcn.h>

namespace orvane::testing {

SharedLibrary::SharedLibrary(const std::string& fileName) {
    const std::string path = "./" + fileName;
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = std::string("dlopen(\"") + path + "\"): " + ::dlerror();
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

}  // namespace orvane::testing
