// The two ways a Java string becomes a native value.
//
// Object names (mapping and mutex names) are the string's modified UTF-8
// bytes exactly as GetStringUTFChars hands them out, NUL-terminated and
// passed unchanged to the named-object functions, so the producer reaches the
// same objects by the same bytes.
//
// File paths are the string's UTF-16 code units, copied out with
// GetStringChars and GetStringLength and given back at once. Where paths are
// 16-bit strings (Windows) the units name the file unchanged, which is
// lossless even for unpaired surrogates. Where paths are bytes (POSIX) they
// become UTF-8, an unpaired surrogate becoming U+FFFD, since UTF-8 has no
// encoding for it.
//
// A null reference, or a JNI function that hands out no buffer, gives no
// value; a pending OutOfMemoryError from the latter is cleared, because no
// Java exception may leave the library.
#pragma once

#include <jni.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::native {

// UTF-8 of UTF-16 code units; each unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view units);

// The path named by UTF-16 code units, in the platform's own path encoding.
// Nothing when the units hold U+0000: the operating system would end the
// name there and open a different file.
std::optional<std::filesystem::path> PathFromUtf16(std::u16string_view units);

// The modified UTF-8 bytes of a Java string, held from the JVM for the
// lifetime of this object and given back by its destructor.
class JavaObjectName {
public:
    JavaObjectName(JNIEnv* env, jstring string);
    ~JavaObjectName();
    JavaObjectName(const JavaObjectName&) = delete;
    JavaObjectName& operator=(const JavaObjectName&) = delete;

    // Null when the reference was null or no buffer came back.
    const char* get() const { return chars_; }

private:
    JNIEnv* env_;
    jstring string_;
    const char* chars_ = nullptr;
};

// What a Java path argument came to.
struct JavaPath {
    // False for a null reference, or when the JVM handed out no buffer: the
    // call has no argument to act on.
    bool given = false;
    // The file the string names. Nothing when it names none (it holds
    // U+0000): the file functions treat that like a file that cannot be
    // opened, so a load still counts as attempted.
    std::optional<std::filesystem::path> file;
};

// The path a Java string names. The JVM's characters are given back before
// this returns.
JavaPath PathFromJavaString(JNIEnv* env, jstring string);

}  // namespace orvane::native
