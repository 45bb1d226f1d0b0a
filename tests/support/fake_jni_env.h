// A JNIEnv of our own for driving the library's JNI glue without a JVM: a
// function table with only the five string functions filled (and, when
// asked, ExceptionClear), strings it hands out as opaque jstring handles,
// and a log of every call so tests can check what was fetched and given back,
// and in which order.
//
// Any other JNI function is a null pointer: the glue calling one crashes the
// test, which is the point.
#pragma once

#include <jni.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace orvane::testing {

class FakeJniEnv {
public:
    struct Options {
        // Fill ExceptionClear too (for tests that make fetches fail).
        bool exceptionClear = false;
    };

    FakeJniEnv() : FakeJniEnv(Options{}) {}
    explicit FakeJniEnv(Options options) {
        std::memset(&table_, 0, sizeof(table_));
        table_.GetStringUTFChars = &GetStringUTFChars;
        table_.ReleaseStringUTFChars = &ReleaseStringUTFChars;
        table_.GetStringLength = &GetStringLength;
        table_.GetStringChars = &GetStringChars;
        table_.ReleaseStringChars = &ReleaseStringChars;
        if (options.exceptionClear) table_.ExceptionClear = &ExceptionClear;
        binding_.env.functions = &table_;
        binding_.owner = this;
    }
    FakeJniEnv(const FakeJniEnv&) = delete;
    FakeJniEnv& operator=(const FakeJniEnv&) = delete;

    JNIEnv* env() { return &binding_.env; }

    // A Java string with these UTF-16 units; valid as long as this object.
    jstring String(std::u16string units) {
        strings_.push_back(FakeString{std::move(units), {}, {}});
        FakeString& s = strings_.back();
        s.modifiedUtf8 = ModifiedUtf8(s.units);
        s.label = Label(s.units);
        return reinterpret_cast<jstring>(&s);
    }
    jstring String(const char* ascii) {
        std::u16string units;
        for (const char* c = ascii; *c != '\0'; ++c) units += static_cast<char16_t>(static_cast<unsigned char>(*c));
        return String(std::move(units));
    }

    // From now on GetStringUTFChars and GetStringChars hand out no buffer,
    // as a JVM out of memory does.
    void FailFetches(bool fail) { failFetches_ = fail; }

    // "GetStringUTFChars name", "ReleaseStringChars path", "ExceptionClear", ...
    const std::vector<std::string>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Buffers handed out and not yet given back.
    int outstanding() const { return outstanding_; }
    // Releases of a buffer that was not handed out for that string.
    int mismatchedReleases() const { return mismatchedReleases_; }

    // Java's modified UTF-8: each UTF-16 unit on its own (so a surrogate pair
    // becomes two three-byte sequences) and U+0000 as C0 80.
    static std::string ModifiedUtf8(const std::u16string& units) {
        std::string out;
        for (const char16_t u : units) {
            if (u != 0 && u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }

private:
    struct FakeString {
        std::u16string units;
        std::string modifiedUtf8;
        std::string label;
    };
    // Standard layout, so the JNIEnv* the glue passes back leads to its owner.
    struct Binding {
        JNIEnv env;
        FakeJniEnv* owner;
    };

    static std::string Label(const std::u16string& units) {
        std::string label;
        for (const char16_t u : units) label += (u >= 0x20 && u < 0x7F) ? static_cast<char>(u) : '?';
        return label;
    }
    static FakeJniEnv& Owner(JNIEnv* env) { return *reinterpret_cast<Binding*>(env)->owner; }
    static FakeString& Of(jstring s) { return *reinterpret_cast<FakeString*>(s); }
    void Log(const char* call, jstring s) { calls_.push_back(std::string(call) + " " + Of(s).label); }

    static const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
        FakeJniEnv& self = Owner(env);
        self.Log("GetStringUTFChars", s);
        if (self.failFetches_) return nullptr;
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        ++self.outstanding_;
        return Of(s).modifiedUtf8.c_str();
    }
    static void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
        FakeJniEnv& self = Owner(env);
        self.Log("ReleaseStringUTFChars", s);
        if (chars != Of(s).modifiedUtf8.c_str()) ++self.mismatchedReleases_;
        --self.outstanding_;
    }
    static jsize JNICALL GetStringLength(JNIEnv* env, jstring s) {
        Owner(env).Log("GetStringLength", s);
        return static_cast<jsize>(Of(s).units.size());
    }
    static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring s, jboolean* isCopy) {
        FakeJniEnv& self = Owner(env);
        self.Log("GetStringChars", s);
        if (self.failFetches_) return nullptr;
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        ++self.outstanding_;
        return reinterpret_cast<const jchar*>(Of(s).units.c_str());
    }
    static void JNICALL ReleaseStringChars(JNIEnv* env, jstring s, const jchar* chars) {
        FakeJniEnv& self = Owner(env);
        self.Log("ReleaseStringChars", s);
        if (chars != reinterpret_cast<const jchar*>(Of(s).units.c_str())) ++self.mismatchedReleases_;
        --self.outstanding_;
    }
    static void JNICALL ExceptionClear(JNIEnv* env) { Owner(env).calls_.push_back("ExceptionClear"); }

    JNINativeInterface_ table_;
    Binding binding_;
    std::deque<FakeString> strings_;
    std::vector<std::string> calls_;
    bool failFetches_ = false;
    int outstanding_ = 0;
    int mismatchedReleases_ = 0;
};

}  // namespace orvane::testing
