// Java strings as object names and file paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/jstring.h"
#include "support/fake_jni_env.h"

namespace orvane::native {
namespace {

using testing::FakeJniEnv;

// One row of the encoding table: UTF-16 units in, expected UTF-8 bytes out.
struct Utf16Case {
    const char* behaviour;
    std::u16string units;
    std::string utf8;
};

TEST(Utf8FromUtf16, EncodesScalarsAndReplacesUnpairedSurrogates) {
    // EF BF BD is U+FFFD, the replacement character. The pair D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, hence F0 9F 98 80. Unpaired halves are written as char16_t values
    // because a literal may not name a surrogate, and "\xBD" "b" is split because the hex escape
    // would otherwise swallow the b. In the row with two high surrogates the second must be looked
    // at again after the first is replaced, or its pair would be lost.
    const Utf16Case cases[] = {
        {"AsciiPassesUnchanged", u"dump/a.bin", "dump/a.bin"},
        {"TwoByteSequence", u"\u00e9", "\xC3\xA9"},
        {"ThreeByteSequence", u"\u20ac", "\xE2\x82\xAC"},
        {"SurrogatePairBecomesOneFourByteSequence", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"LoneHighSurrogateBecomesReplacement", {u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
        {"LoneLowSurrogateBecomesReplacement", {u'a', char16_t(0xDE00), u'b'}, "a\xEF\xBF\xBD" "b"},
        {"HighSurrogateAtTheEndBecomesReplacement", {u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},
        {"ReversedPairIsTwoReplacements", {char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"TwoHighSurrogatesThenLowPairsTheSecond",
         {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"HighestScalarBeforeSurrogates", u"\ud7ff", "\xED\x9F\xBF"},
        {"HighestScalar", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"Empty", u"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8FromUtf16(c.units), c.utf8) << c.behaviour;
}

TEST(PathFromUtf16, NamesTheFileInThePlatformsOwnEncoding) {
    // A two-byte letter, a valid pair and then a lone low surrogate, so both the joined and the
    // unpaired case occur in one name.
    const std::u16string units = {u'd', u'\u00e9', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDC00), u'.', u'b'};
    const auto path = PathFromUtf16(units);
    ASSERT_TRUE(path);
    using NativeUnit = std::filesystem::path::value_type;
    if constexpr (sizeof(NativeUnit) == 2) {
        // Wide paths keep every unit, the unpaired surrogate included.
        EXPECT_EQ(path->native(), std::basic_string<NativeUnit>(units.begin(), units.end()));
    } else {
        // The pair becomes one four-byte sequence and the lone DC00 becomes EF BF BD, the same
        // rule as in Utf8FromUtf16.
        EXPECT_EQ(path->native(), "d\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD.b");
    }
}

TEST(PathFromUtf16, RefusesAPathWithANulCharacter) {
    // The OS would stop at the NUL and open "dump" instead of "dump\0.old".
    EXPECT_FALSE(PathFromUtf16(std::u16string(u"dump\0.old", 9)));
    EXPECT_FALSE(PathFromUtf16(std::u16string(1, u'\0')));
    EXPECT_TRUE(PathFromUtf16(u""));
}

TEST(JavaObjectName, HoldsTheModifiedUtf8BytesUntilDestroyed) {
    FakeJniEnv jni;
    const jstring name = jni.String(u"render\u00e9\U0001F600");
    {
        const JavaObjectName held(jni.env(), name);
        ASSERT_NE(held.get(), nullptr);
        // Modified UTF-8: the pair as two three-byte sequences, not four bytes.
        EXPECT_STREQ(held.get(), "render\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
        // The buffer is still on loan while the holder lives; the closing brace gives it back.
        EXPECT_EQ(jni.outstanding(), 1);
    }
    EXPECT_EQ(jni.outstanding(), 0);
    EXPECT_EQ(jni.mismatchedReleases(), 0);
    // The log shows one question mark per non-ASCII UTF-16 unit: one for the accented letter and
    // two for the surrogate pair.
    EXPECT_EQ(jni.calls(), (std::vector<std::string>{"GetStringUTFChars render???", "ReleaseStringUTFChars render???"}));
}

TEST(JavaObjectName, GivesNoNameForANullReferenceWithoutCallingTheJvm) {
    FakeJniEnv jni;
    const JavaObjectName held(jni.env(), nullptr);
    EXPECT_EQ(held.get(), nullptr);
    // Not even a release is logged: with nothing fetched, the destructor has nothing to return.
    EXPECT_TRUE(jni.calls().empty());
}

TEST(JavaObjectName, ClearsTheOutOfMemoryErrorWhenNoBufferComesBack) {
    // ExceptionClear has to be asked for here. A failed GetStringUTFChars leaves an
    // OutOfMemoryError pending in a JVM, and most JNI functions may not be called until it is
    // cleared.
    FakeJniEnv jni({.exceptionClear = true});
    const jstring name = jni.String("mutexB");
    jni.FailFetches(true);
    {
        const JavaObjectName held(jni.env(), name);
        EXPECT_EQ(held.get(), nullptr);
    }
    // No ReleaseStringUTFChars follows, since no buffer was handed out.
    EXPECT_EQ(jni.calls(), (std::vector<std::string>{"GetStringUTFChars mutexB", "ExceptionClear"}));
}

TEST(PathFromJavaString, CopiesTheUnitsAndGivesThemBackStraightAway) {
    FakeJniEnv jni;
    const auto path = PathFromJavaString(jni.env(), jni.String("out/a.dump"));
    EXPECT_TRUE(path.given);
    ASSERT_TRUE(path.file);
    EXPECT_EQ(*path.file, std::filesystem::path("out/a.dump"));
    EXPECT_EQ(jni.outstanding(), 0);
    EXPECT_EQ(jni.mismatchedReleases(), 0);
    // The length is fetched separately because JNI does not promise that GetStringChars ends its
    // units with a NUL. The release is logged before the path is used, so the path must own a
    // copy.
    EXPECT_EQ(jni.calls(), (std::vector<std::string>{"GetStringChars out/a.dump", "GetStringLength out/a.dump",
                                                     "ReleaseStringChars out/a.dump"}));
}

TEST(PathFromJavaString, GivesNoPathWhenTheStringCannotName) {
    struct Case {
        const char* behaviour;
        bool nullReference;
        bool failFetch;
        std::u16string units;
        // Tells two failures apart: false when no characters could be had from the string, true
        // when they were read but cannot form a path.
        bool given;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"NullReferenceCallsNothing", true, false, u"", false, {}},
        {"NoBufferClearsTheError", false, true, u"a.dump", false, {"GetStringChars a.dump", "ExceptionClear"}},
        {"NulCharacterNamesNoFileAfterTheUnitsGoBack", false, false, std::u16string(u"a\0b", 3), true,
         {"GetStringChars a?b", "GetStringLength a?b", "ReleaseStringChars a?b"}},
    };
    for (const auto& c : cases) {
        // A new environment for each row keeps the call logs from running together.
        FakeJniEnv jni({.exceptionClear = true});
        const jstring string = c.nullReference ? nullptr : jni.String(c.units);
        jni.FailFetches(c.failFetch);
        const JavaPath path = PathFromJavaString(jni.env(), string);
        EXPECT_EQ(path.given, c.given) << c.behaviour;
        EXPECT_FALSE(path.file) << c.behaviour;
        EXPECT_EQ(jni.calls(), c.calls) << c.behaviour;
        // Holds for the refused NUL name as well: its units go back even though no path results.
        EXPECT_EQ(jni.outstanding(), 0) << c.behaviour;
    }
}

}  // namespace
}  // namespace orvane::native
