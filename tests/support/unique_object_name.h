// Names of shared objects that no other test, test run or build tree uses.
#pragma once

#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace orvane::testing {

// Object names unique to this run of this test program, so tests never meet
// each other's objects, nor those of a real producer, nor those of another
// build tree testing on the same machine at the same time. Every name starts
// with "orvane-test-" and ORVANE_TEST_NAME_TAG, the tag of this build tree,
// which the leftover check after the suite looks for (and so does not see
// other trees' runs); `role` says what the object is for when one is found.
inline std::string UniqueObjectName(std::string_view role) {
    static const std::string run = [] {
        std::random_device entropy;
        std::ostringstream token;
        token << std::hex << entropy() << entropy();
        return token.str();
    }();
    static int counter = 0;
    return std::string{"orvane-test-"} + ORVANE_TEST_NAME_TAG + "-" + run + "-" + std::to_string(++counter) + "-" +
           std::string{role};
}

}  // namespace orvane::testing
