// The name image A's mutex always carries.
//
// Create gives A's mutex this name whatever the caller's names are, and
// nothing ever waits on it: everything in A is written by the Java side's
// own calls. A producer or any other caller that attaches passes it to reach
// the images made by Create. The producer's public header, which cannot
// include the library's headers, repeats it; producer/feed/shared_images.cpp
// checks at compile time that the two agree.
#pragma once

namespace orvane::image {

inline constexpr const char* kMutexNameA = "mutexA_unused";

}  // namespace orvane::image
