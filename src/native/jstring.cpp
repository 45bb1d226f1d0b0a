// Java strings as object names and as file paths.
#include "native/jstring.h"

#include <algorithm>

namespace orvane::native {

namespace {

// U+FFFD lies below 0x10000, so one unpaired surrogate becomes the three bytes EF BF BD.
constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks the byte count by the size of the code point and puts six bits in each byte after the
// first: U+20AC takes the third branch and gives E2 82 AC. The caller must replace unpaired
// surrogates beforehand, since this function would encode them like any other value.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Gives a GetStringChars buffer back however the copy ends.
class StringCharsLease {
public:
    StringCharsLease(JNIEnv* env, jstring string) : env_(env), string_(string) {
        chars_ = env_->GetStringChars(string_, nullptr);
        if (chars_ == nullptr) env_->ExceptionClear();  // OutOfMemoryError
    }
    ~StringCharsLease() {
        if (chars_ != nullptr) env_->ReleaseStringChars(string_, chars_);
    }
    // A copy would release the same characters a second time.
    StringCharsLease(const StringCharsLease&) = delete;
    StringCharsLease& operator=(const StringCharsLease&) = delete;

    const jchar* get() const { return chars_; }

private:
    JNIEnv* env_;
    jstring string_;
    const jchar* chars_ = nullptr;
};

}  // namespace

std::string Utf8FromUtf16(std::u16string_view units) {
    std::string out;
    // This is a lower bound, as one unit can take up to three bytes; the string still grows when
    // needed.
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // The bounds check must come before units[i + 1]. A high surrogate in last place therefore
        // falls through to the replacement branch.
        if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // Each half carries ten bits, offset by 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            const char32_t code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            AppendUtf8(out, code);
            // The low half is already consumed; without this step the next pass would add a
            // replacement character for it.
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacementCharacter);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::optional<std::filesystem::path> PathFromUtf16(std::u16string_view units) {
    if (std::find(units.begin(), units.end(), u'\0') != units.end()) return std::nullopt;
    using NativeUnit = std::filesystem::path::value_type;
    // The function is no template, so both branches have to compile on each platform even though
    // one is discarded.
    if constexpr (sizeof(NativeUnit) == sizeof(char16_t)) {
        // The platform's own wide path: every unit kept as it came.
        return std::filesystem::path(std::basic_string<NativeUnit>(units.begin(), units.end()));
    } else {
        // A byte path: the platform's native encoding is taken to be UTF-8.
        return std::filesystem::path(Utf8FromUtf16(units));
    }
}

JavaObjectName::JavaObjectName(JNIEnv* env, jstring string) : env_(env), string_(string) {
    // With chars_ left null, the destructor has nothing to give back.
    if (string_ == nullptr) return;
    chars_ = env_->GetStringUTFChars(string_, nullptr);
    if (chars_ == nullptr) env_->ExceptionClear();  // OutOfMemoryError
}

JavaObjectName::~JavaObjectName() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
}

JavaPath PathFromJavaString(JNIEnv* env, jstring string) {
    if (string == nullptr) return {};
    std::u16string units;
    {
        const StringCharsLease chars(env, string);
        if (chars.get() == nullptr) return {};
        const jsize length = env->GetStringLength(string);
        // The length comes from GetStringLength because the buffer need not end in a NUL. The
        // clamp keeps a negative length from forming a reversed range.
        units.assign(chars.get(), chars.get() + std::max<jsize>(length, 0));
    }  // the characters go back straight after the copy
    // The argument counts as given even when PathFromUtf16 finds no usable path in it.
    return {true, PathFromUtf16(units)};
}

}  // namespace orvane::native
