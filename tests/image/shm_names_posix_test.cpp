// Caller names to shm object names: escaping, reversal and refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "image/shm_names_posix.h"

namespace orvane::platform {
namespace {

// Checks how caller names turn into shared-memory object names and back, per kind of object and
// per user id. The rows spell out the expected text, and the tests compare ShmObjectName with it
// and hand the same text to CallerNameFromShm, so both directions are tied to one exact spelling
// and not merely to each other. Both functions answer with an optional that is empty on refusal,
// which the later tables use for names that are too long, empty or not in the encoder's own form.
// The tests share no state and can run in any order.
struct EscapeCase {
    // Also becomes the last part of the test's name, so it must be unique within its table and
    // hold only letters, digits and underscores, as GoogleTest demands.
    const char* behaviour;
    std::string callerName;
    std::string mappingName;  // for user 1000
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const EscapeCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNameEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ShmNameEscaping, GivesThePrefixedEscapedNameAndReadsBack) {
    const EscapeCase& row = GetParam();
    EXPECT_EQ(ShmObjectName(ShmKind::mapping, row.callerName, 1000), row.mappingName);
    // Compares an optional with a string: a refusal counts as unequal and fails here, with no
    // dereference of an empty result.
    EXPECT_EQ(CallerNameFromShm(ShmKind::mapping, row.mappingName, 1000), row.callerName);
    // The mutex of the same name differs only in its prefix.
    const std::string mutexName = "/orvane.1000.mtx." + row.mappingName.substr(17);
    // The 17 characters cut off above are "/orvane.1000.map.", so "/orvane.1000.map.a%2Fb" gives
    // "/orvane.1000.mtx.a%2Fb". This works only while the rows stay with a user id of four digits.
    EXPECT_EQ(ShmObjectName(ShmKind::mutex, row.callerName, 1000), mutexName);
    EXPECT_EQ(CallerNameFromShm(ShmKind::mutex, mutexName, 1000), row.callerName);
}

// Percent must itself be escaped: "%41" becomes "%2541", or reading it back would give "A". The
// last two rows pass a length of 3 because a string built from a bare literal ends at its first
// NUL, which would cut "a\0b" down to "a".
INSTANTIATE_TEST_SUITE_P(
    Rows, ShmNameEscaping,
    ::testing::Values(EscapeCase{"SafeBytesStandForThemselves", "imageB_1.v-2", "/orvane.1000.map.imageB_1.v-2"},
                      EscapeCase{"SlashIsEscaped", "a/b", "/orvane.1000.map.a%2Fb"},
                      EscapeCase{"DotDotNeedsNoEscapeBehindThePrefix", "..", "/orvane.1000.map..."},
                      EscapeCase{"PercentIsEscapedItself", "%41", "/orvane.1000.map.%2541"},
                      EscapeCase{"BackslashAndSpace", "Local\\a b", "/orvane.1000.map.Local%5Ca%20b"},
                      EscapeCase{"ControlAndHighBytes", std::string{"\x01\x7f\xff", 3}, "/orvane.1000.map.%01%7F%FF"},
                      EscapeCase{"EmbeddedNul", std::string{"a\0b", 3}, "/orvane.1000.map.a%00b"}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

struct UserCase {
    const char* behaviour;
    std::uint32_t userId;
    std::string mappingName;
    std::string mutexName;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const UserCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNamespacePerUser : public ::testing::TestWithParam<UserCase> {};

TEST_P(ShmNamespacePerUser, CarriesTheUserInDecimalAndReadsBackOnlyForThatUser) {
    const UserCase& row = GetParam();
    EXPECT_EQ(ShmObjectName(ShmKind::mapping, "imageB", row.userId), row.mappingName);
    EXPECT_EQ(ShmObjectName(ShmKind::mutex, "imageB", row.userId), row.mutexName);
    EXPECT_EQ(CallerNameFromShm(ShmKind::mapping, row.mappingName, row.userId), "imageB");
    // Another user's object is no name of ours, whatever it is called.
    EXPECT_FALSE(CallerNameFromShm(ShmKind::mapping, row.mappingName, row.userId + 1));
    // The largest row, 4294967294, still has a successor in 32 bits, so the id does not wrap round
    // to root's 0 here.
    EXPECT_NE(ShmObjectName(ShmKind::mapping, "imageB", row.userId + 1), row.mappingName);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShmNamespacePerUser,
    ::testing::Values(UserCase{"Root", 0, "/orvane.0.map.imageB", "/orvane.0.mtx.imageB"},
                      UserCase{"OrdinaryUser", 1000, "/orvane.1000.map.imageB", "/orvane.1000.mtx.imageB"},
                      UserCase{"Nobody", 65534, "/orvane.65534.map.imageB", "/orvane.65534.mtx.imageB"},
                      UserCase{"LargestUid", 4294967294u, "/orvane.4294967294.map.imageB",
                               "/orvane.4294967294.mtx.imageB"}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

// A plain TEST, which does not use the fixture class of that name. The rows above run under the
// suite name "Rows/ShmNamespacePerUser", so the two do not collide.
TEST(ShmNamespacePerUser, WithoutAUserIsTheEffectiveUsers) {
    EXPECT_EQ(ShmUser(), static_cast<std::uint32_t>(geteuid()));
    EXPECT_EQ(ShmObjectName(ShmKind::mapping, "imageB"), ShmObjectName(ShmKind::mapping, "imageB", ShmUser()));
    EXPECT_EQ(ShmPrefix(ShmKind::mutex, ShmUser()), "/orvane." + std::to_string(geteuid()) + ".mtx.");
}

TEST(ShmNameEscaping, EveryByteValueRoundTrips) {
    std::string everyByte;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
    // Too long as one name once escaped, so in four parts.
    for (std::size_t start = 0; start < everyByte.size(); start += 64) {
        // Even if all 64 bytes were escaped to three characters each, the part would take 192, and
        // with the 16 of "orvane.1000.map." 208 of the 255 allowed.
        const std::string part = everyByte.substr(start, 64);
        const auto objectName = ShmObjectName(ShmKind::mapping, part, 1000);
        // Must be an ASSERT, since the next lines dereference the optional.
        ASSERT_TRUE(objectName) << "bytes from " << start;
        // The search starts at 1 to pass over the leading slash. A second slash would make the
        // name unusable as a single file name.
        EXPECT_EQ(objectName->find('/', 1), std::string::npos);
        EXPECT_EQ(CallerNameFromShm(ShmKind::mapping, *objectName, 1000), part);
    }
}

struct LengthCase {
    const char* behaviour;
    std::uint32_t userId;
    std::string callerName;
    // False covers both reasons for refusal in the table: a name that is too long once escaped,
    // and an empty one.
    bool accepted;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const LengthCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNameLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ShmNameLength, FitsOneFileNameOrIsRefused) {
    const LengthCase& row = GetParam();
    const auto objectName = ShmObjectName(ShmKind::mutex, row.callerName, row.userId);
    ASSERT_EQ(objectName.has_value(), row.accepted);
    if (objectName) {
        // The leading slash is not part of the file name, hence the minus one. An accepted row has
        // to fill the limit exactly, not just fit: two plain bytes and 79 slashes escape to 2 + 79
        // * 3 = 239, which with the prefix's 16 makes 255, whereas 80 slashes need 240 and are
        // refused.
        EXPECT_EQ(objectName->size() - 1, kMaxShmNameLength);
    }
}

// The limit is for the whole file name: "orvane.1000.mtx." takes 16 of its
// 255 bytes, "orvane.0.mtx." 13 and "orvane.4294967294.mtx." 22.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShmNameLength,
    ::testing::Values(LengthCase{"ExactlyFull", 1000, std::string(239, 'x'), true},
                      LengthCase{"OneByteOver", 1000, std::string(240, 'x'), false},
                      LengthCase{"ExactlyFullForRoot", 0, std::string(242, 'x'), true},
                      LengthCase{"OneByteOverForRoot", 0, std::string(243, 'x'), false},
                      LengthCase{"ExactlyFullForTheLongestUid", 4294967294u, std::string(233, 'x'), true},
                      LengthCase{"OneByteOverForTheLongestUid", 4294967294u, std::string(234, 'x'), false},
                      LengthCase{"FullOnceEscaped", 1000, std::string(2, 'x') + std::string(79, '/'), true},
                      LengthCase{"OverOnlyOnceEscaped", 1000, std::string(80, '/'), false},
                      LengthCase{"ThreeHundredBytes", 1000, std::string(300, 'x'), false},
                      LengthCase{"Empty", 1000, "", false}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

struct DecodeCase {
    const char* behaviour;
    // The kind asked for when decoding, which may differ from the one spelled in the object name,
    // as in the first row.
    ShmKind kind;
    std::string objectName;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNameDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ShmNameDecoding, RefusesNamesTheEncoderNeverMakes) {
    // Tests whether the optional is empty, not the text in it: a decoder that returned an empty
    // string for the bare prefix would fail here.
    EXPECT_FALSE(CallerNameFromShm(GetParam().kind, GetParam().objectName, 1000));
}

// The last rows keep the spelling unique. "%41" stands for "A", which the encoder writes as it is,
// and "%2f" for the slash it writes as "%2F"; accepting either would let two object names read
// back as one caller name.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShmNameDecoding,
    ::testing::Values(DecodeCase{"OtherKindsPrefix", ShmKind::mapping, "/orvane.1000.mtx.a"},
                      DecodeCase{"PrefixAlone", ShmKind::mapping, "/orvane.1000.map."},
                      DecodeCase{"ForeignName", ShmKind::mutex, "/sem.a"},
                      DecodeCase{"OtherUsersName", ShmKind::mapping, "/orvane.1001.map.a"},
                      DecodeCase{"UserWithLeadingZero", ShmKind::mapping, "/orvane.01000.map.a"},
                      DecodeCase{"NameWithoutUser", ShmKind::mapping, "/orvane.map.a"},
                      DecodeCase{"TruncatedEscape", ShmKind::mapping, "/orvane.1000.map.a%2"},
                      DecodeCase{"LowerCaseHex", ShmKind::mapping, "/orvane.1000.map.%2f"},
                      DecodeCase{"EscapedSafeByte", ShmKind::mapping, "/orvane.1000.map.%41"},
                      DecodeCase{"UnsafeByteLeftRaw", ShmKind::mapping, "/orvane.1000.map.a b"}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

}  // namespace
}  // namespace orvane::platform
