/*
 * Loads the JNI library from its file, resolves its exported entry points to function pointers and
 * calls them directly with an in-process JNIEnv. The constructor does all the resolving; on
 * failure Loaded() stays false and Error() holds the reason. Check Loaded() before any other call,
 * since those use the pointers unchecked.
 */
#include "library_entries.h"

namespace orvane::bench {

namespace {

// SharedLibrary looks a file up from the current directory, as a JVM given
// a library path does.
std::string FromCurrentDirectory(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path relative = std::filesystem::relative(file, error);
    // Without a relative form (an error or an empty result), the path is passed on as given.
    return (error || relative.empty() ? file : relative).string();
}

template <typename Function>
bool Resolve(const testing::SharedLibrary& library, Function& function, const char* method, std::string& error) {
    const std::string name = std::string("Java_ABConnectionJNI_") + method;
    function = testing::SymbolAs<Function>(library, name.c_str());
    // The first failure recorded stays; later ones do not overwrite it.
    if (function == nullptr && error.empty()) error = name + " is not exported";
    return function != nullptr;
}

}  // namespace

LibraryEntries::LibraryEntries(const std::filesystem::path& libraryFile) : library_(FromCurrentDirectory(libraryFile)) {
    if (!library_.loaded()) {
        error_ = library_.error();
        return;
    }
    decltype(create_) create = nullptr;
    // & and not &&, so every lookup runs even after one fails. create_ is set only when all
    // succeed, because Loaded() tests it alone.
    const bool all = Resolve(library_, create, "create", error_) & Resolve(library_, release_, "release", error_) &
                     Resolve(library_, imageBIsEmpty_, "imageBIsEmpty", error_) &
                     Resolve(library_, tryLock_, "tryLock", error_) & Resolve(library_, unlock_, "unlock", error_) &
                     Resolve(library_, unionImages_, "unionImages", error_);
    if (all) create_ = create;
}

bool LibraryEntries::Create(std::int32_t width, std::int32_t height, const std::string& mappingA,
                            const std::string& mappingB, const std::string& mutexB) {
    return create_(jni_.env(), nullptr, width, height, jni_.String(mappingA.c_str()), jni_.String(mappingB.c_str()),
                   jni_.String(mutexB.c_str())) == JNI_TRUE;
}

bool LibraryEntries::FoldIfFull(float threshold, std::int32_t minSamples, std::int32_t maxSamples) {
    JNIEnv* env = jni_.env();
    // False means either no lock or an empty B; callers cannot tell which.
    if (tryLock_(env, nullptr, 100) != JNI_TRUE) return false;
    const bool full = imageBIsEmpty_(env, nullptr) != JNI_TRUE;
    if (full) unionImages_(env, nullptr, threshold, minSamples, maxSamples);
    unlock_(env, nullptr);
    return full;
}

}  // namespace orvane::bench
