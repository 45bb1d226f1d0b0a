// Caller names to shm object names: escaping, reversal and refusals.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "image/shm_names_posix.h"

namespace orvane::platform {
namespace {

// Checks the translation between caller names and shm object names in both directions.
// ShmObjectName puts a prefix for the kind before the name and writes each unsafe byte as a
// percent sign with two upper-case hex digits, and CallerNameFromShm turns that back. Tables of
// rows cover fixed pairs, the length limit and object names that must not decode, and a loop sends
// all byte values through both functions.
struct EscapeCase {
    const char* behaviour;
    std::string callerName;
    std::string mappingName;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const EscapeCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNameEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ShmNameEscaping, GivesThePrefixedEscapedNameAndReadsBack) {
    const EscapeCase& row = GetParam();
    EXPECT_EQ(ShmObjectName(ShmKind::mapping, row.callerName), row.mappingName);
    EXPECT_EQ(CallerNameFromShm(ShmKind::mapping, row.mappingName), row.callerName);
    // The mutex of the same name differs only in its prefix.
    const std::string mutexName = "/orvane.mtx." + row.mappingName.substr(12);
    // The mapping prefix "/orvane.map." is 12 bytes with its slash, so substr(12) above leaves
    // just the escaped part.
    EXPECT_EQ(ShmObjectName(ShmKind::mutex, row.callerName), mutexName);
    EXPECT_EQ(CallerNameFromShm(ShmKind::mutex, mutexName), row.callerName);
}

// Percent has to be escaped itself, or a caller's "%41" would read back as "A". The explicit
// length 3 keeps the bytes after a NUL; without it "a\0b" would end after the a.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShmNameEscaping,
    ::testing::Values(EscapeCase{"SafeBytesStandForThemselves", "imageB_1.v-2", "/orvane.map.imageB_1.v-2"},
                      EscapeCase{"SlashIsEscaped", "a/b", "/orvane.map.a%2Fb"},
                      EscapeCase{"DotDotNeedsNoEscapeBehindThePrefix", "..", "/orvane.map..."},
                      EscapeCase{"PercentIsEscapedItself", "%41", "/orvane.map.%2541"},
                      EscapeCase{"BackslashAndSpace", "Local\\a b", "/orvane.map.Local%5Ca%20b"},
                      EscapeCase{"ControlAndHighBytes", std::string{"\x01\x7f\xff", 3}, "/orvane.map.%01%7F%FF"},
                      EscapeCase{"EmbeddedNul", std::string{"a\0b", 3}, "/orvane.map.a%00b"}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

TEST(ShmNameEscaping, EveryByteValueRoundTrips) {
    std::string everyByte;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
    // Too long as one name once escaped, so in four parts.
    for (std::size_t start = 0; start < everyByte.size(); start += 64) {
        // 64 bytes take at most 192 once escaped, which fits the 244 left beside the prefix.
        const std::string part = everyByte.substr(start, 64);
        const auto objectName = ShmObjectName(ShmKind::mapping, part);
        ASSERT_TRUE(objectName) << "bytes from " << start;
        // The search starts at 1 to skip the leading slash, the only one a portable shm name may
        // have.
        EXPECT_EQ(objectName->find('/', 1), std::string::npos);
        EXPECT_EQ(CallerNameFromShm(ShmKind::mapping, *objectName), part);
    }
}

struct LengthCase {
    const char* behaviour;
    std::string callerName;
    bool accepted;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const LengthCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNameLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ShmNameLength, FitsOneFileNameOrIsRefused) {
    const LengthCase& row = GetParam();
    // Escaped slashes count three bytes each: 1 + 81 * 3 = 244 just fits, while 82 * 3 = 246 does
    // not. The mapping prefix is equally long, so its limit is the same.
    const auto objectName = ShmObjectName(ShmKind::mutex, row.callerName);
    ASSERT_EQ(objectName.has_value(), row.accepted);
    if (objectName) {
        // Holds because the accepted rows fill the name to its last byte; a shorter accepted row
        // would fail here. The 1 is the leading slash, which is not part of the file name.
        EXPECT_EQ(objectName->size() - 1, kMaxShmNameLength);
    }
}

// "orvane.mtx." takes 11 of the 255 bytes of a file name.
INSTANTIATE_TEST_SUITE_P(Rows, ShmNameLength,
                         ::testing::Values(LengthCase{"ExactlyFull", std::string(244, 'x'), true},
                                           LengthCase{"OneByteOver", std::string(245, 'x'), false},
                                           LengthCase{"FullOnceEscaped", std::string(1, 'x') + std::string(81, '/'), true},
                                           LengthCase{"OverOnlyOnceEscaped", std::string(82, '/'), false},
                                           LengthCase{"ThreeHundredBytes", std::string(300, 'x'), false},
                                           LengthCase{"Empty", "", false}),
                         [](const auto& info) { return std::string{info.param.behaviour}; });

struct DecodeCase {
    const char* behaviour;
    ShmKind kind;
    std::string objectName;
    // Rows print as their behaviour, in test listings too.
    friend void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.behaviour; }
};

class ShmNameDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ShmNameDecoding, RefusesNamesTheEncoderNeverMakes) {
    EXPECT_FALSE(CallerNameFromShm(GetParam().kind, GetParam().objectName));
}

// "%41" stands for A, which the encoder writes as itself, and "%2f" differs from its "%2F" in case
// only. Accepting such spellings would let two object names lead back to one caller name.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShmNameDecoding,
    ::testing::Values(DecodeCase{"OtherKindsPrefix", ShmKind::mapping, "/orvane.mtx.a"},
                      DecodeCase{"PrefixAlone", ShmKind::mapping, "/orvane.map."},
                      DecodeCase{"ForeignName", ShmKind::mutex, "/sem.a"},
                      DecodeCase{"TruncatedEscape", ShmKind::mapping, "/orvane.map.a%2"},
                      DecodeCase{"LowerCaseHex", ShmKind::mapping, "/orvane.map.%2f"},
                      DecodeCase{"EscapedSafeByte", ShmKind::mapping, "/orvane.map.%41"},
                      DecodeCase{"UnsafeByteLeftRaw", ShmKind::mapping, "/orvane.map.a b"}),
    [](const auto& info) { return std::string{info.param.behaviour}; });

}  // namespace
}  // namespace orvane::platform
