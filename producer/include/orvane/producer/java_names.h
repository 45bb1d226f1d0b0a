// Object names as the Java side's library sees them.
//
// The Java side passes each name as a Java String, and its library names
// the shared objects with that string's "modified UTF-8" bytes (those JNI's
// GetStringUTFChars gives), not with standard UTF-8. The two differ in two
// places:
//   - U+0000 is the two bytes C0 80, so a name never holds a 0 byte;
//   - a character beyond U+FFFF is a pair of UTF-16 surrogates in the
//     string, and each surrogate is written as three bytes: U+1F600 (😀)
//     is ED A0 BD ED B8 80, where UTF-8 has F0 9F 98 80.
// Every other character has the same bytes in both. A producer handed a name
// as text must open the objects by these bytes, or it misses them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <orvane/producer/export.h>

namespace orvane::producer {

// The bytes of a Java String given as its UTF-16 code units (its chars).
// Every string has them; an unpaired surrogate is written as three bytes on
// its own, as Java does.
ORVANE_PRODUCER_EXPORT std::string JavaNameBytes(std::u16string_view javaString);

// The bytes of the Java String that holds the text `utf8`, or nothing when
// `utf8` is not well-formed UTF-8 (overlong forms, surrogates, values beyond
// U+10FFFF and cut-off sequences are not).
ORVANE_PRODUCER_EXPORT std::optional<std::string> JavaNameBytesFromUtf8(std::string_view utf8);

}  // namespace orvane::producer
