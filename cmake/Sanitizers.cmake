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

# Environment for tests that run the instrumented library inside a JVM (or a
# program that starts one). The JVM itself is not instrumented, so the
# address sanitizer's runtime is preloaded: it must be the first library of
# the process. The JVM handles SIGSEGV itself (implicit null checks,
# safepoint polls), so the sanitizer leaves that signal alone; leak checking
# is off, as the JVM ends without freeing what it holds, by design.
# ThreadSanitizer cannot run a JVM (its own code is not instrumented), so the
# tsan preset runs no JVM test.
set(ORVANE_JVM_TEST_ENVIRONMENT "")
if("address" IN_LIST ORVANE_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_orvane_asan_runtime_name libclang_rt.asan-x86_64.so)
  else()
    set(_orvane_asan_runtime_name libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_orvane_asan_runtime_name}
                  OUTPUT_VARIABLE _orvane_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ORVANE_JVM_TEST_ENVIRONMENT "LD_PRELOAD=${_orvane_asan_runtime}"
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=1")
endif()
