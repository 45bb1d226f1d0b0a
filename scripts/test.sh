#!/usr/bin/env bash
# Builds every configuration of the project and runs every test.
# Installs missing Debian packages first (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

ensure_packages "${ORVANE_BUILD_PACKAGES[@]}"

# Configures, builds and tests one CMake preset; stops at the first failure.
run_preset() {
    local preset=$1
    echo "=== ${preset}: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
}

# --- The released Linux library: loads on glibc 2.28 and newer -------------
# Zig, installed with npm into build/glibc228/zig, builds the JNI library
# against glibc 2.28's stubs with a static libc++; its tests check the
# library's symbol versions and run the JVM suites against it. Built before
# default, whose agreement test holds this library to its own bit for bit.
run_preset glibc228

run_preset default

# --- Windows: MinGW-w64 cross build, tests run under Wine ------------------
# Headless and unattended: the test fixture of cmake/WineTesting.cmake boots a
# Wine prefix inside build/mingw once, keeps one wineserver for all tests and
# ends it afterwards. Needs g++-mingw-w64-x86-64 and wine64 (installed above).
run_preset mingw

# The orvane-ab jar of the default build carries the Windows DLL once the
# mingw build has made it: configured again, the default build packs it, and
# the JVM tests run on that jar.
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -L jvm

# --- Sanitizers and fuzzing -------------------------------------------------
# Sanitizers: the whole C++ suite under ASan + UBSan, the multi-threaded lock
# tests under TSan; then every fuzzer for a bounded time (about a minute).
run_preset asan
run_preset tsan
run_preset fuzz
