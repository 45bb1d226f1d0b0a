// How a fuzzer reports a broken property: one line naming the fuzzer and the
// property, then abort, which libFuzzer turns into a crash input to keep.
//
// The line goes to standard output: the dump fuzzer runs with libFuzzer's
// stderr closed (the library prints a diagnostic for every refused file),
// and a message there would be lost.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvane::fuzz {

[[noreturn]] inline void Fault(const char* fuzzer, const char* what) {
    std::printf("%s: %s\n", fuzzer, what);
    std::fflush(stdout);
    std::abort();
}

}  // namespace orvane::fuzz
