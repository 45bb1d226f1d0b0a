# Sanitizer and fuzzing builds. Every target of the build is instrumented, the
# library included, so a fault is caught where it happens and not only where a
# test happens to look.
#
#   ORVANE_SANITIZE  list of -fsanitize= values, e.g. "address;undefined" or
#                    "thread"; empty for an ordinary build.
#   ORVANE_FUZZ      ON: also instrument for libFuzzer (clang only) and build
#                    the fuzzers as libFuzzer programs that the tests run for
#                    a bounded time. OFF: the fuzzers are built as replay
#                    programs that run their committed corpus as a test.

set(ORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with (list of -fsanitize= values)")
option(ORVANE_FUZZ "Build the fuzzers with libFuzzer and run them for a bounded time" OFF)

if(ORVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVANE_FUZZ needs clang: libFuzzer ships with it")
endif()

set(_orvane_sanitizers ${ORVANE_SANITIZE})
if(ORVANE_FUZZ)
  # fuzzer-no-link adds the coverage instrumentation everywhere; only the
  # fuzzer programs themselves link libFuzzer's main.
  list(APPEND _orvane_sanitizers fuzzer-no-link)
endif()

if(_orvane_sanitizers)
  if(MSVC)
    message(FATAL_ERROR "sanitizer builds are made with gcc or clang")
  endif()
  list(JOIN _orvane_sanitizers "," _orvane_sanitize_flag)
  # No recovery: the first report fails the test, so a report can never
  # scroll by in a passing run. Frame pointers give whole stacks in reports.
  add_compile_options(-fsanitize=${_orvane_sanitize_flag} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # The link never needs fuzzer-no-link; it needs the runtimes of the rest.
  list(REMOVE_ITEM _orvane_sanitizers fuzzer-no-link)
  if(_orvane_sanitizers)
    list(JOIN _orvane_sanitizers "," _orvane_sanitize_link_flag)
    add_link_options(-fsanitize=${_orvane_sanitize_link_flag})
  endif()
endif()
