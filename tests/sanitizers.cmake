# A second build of the project by clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/sanitized: it makes core_tests, entry_tests, bandwidth_entry_tests,
# kde_entry_tests and kde_summary_entry_tests (with sanitized modules) and the four fuzz targets (tests/fuzz). The tests here run them.
# clang and its fuzzer runtime are required, like every suite's tools.
find_program(RAVLO_CLANG clang)
find_program(RAVLO_CLANGXX clang++)
if(NOT RAVLO_CLANG OR NOT RAVLO_CLANGXX)
  message(FATAL_ERROR "The sanitizer build and the fuzz targets need clang: apt-get install clang libclang-rt-14-dev")
endif()
# Whether clang links a fuzz target with both sanitizers: the runtimes come
# in a package of their own.
set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzzer_probe)
file(WRITE ${probe}.cpp
  "#include <cstddef>\n#include <cstdint>\n"
  "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
execute_process(
  COMMAND ${RAVLO_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_VARIABLE probe_error)
if(NOT probe_result EQUAL 0)
  message(FATAL_ERROR "clang cannot link a fuzz target with AddressSanitizer and UndefinedBehaviorSanitizer "
    "(apt-get install libclang-rt-14-dev):\n${probe_error}")
endif()

include(ExternalProject)
# An instrumented build of this project by clang, in build/<name>, with
# BUILD_TESTING on and RAVLO_SANITIZER set to SANITIZER, making only the
# TARGETS the tests here run. Built on every build of the test build, so
# that it follows every source change; its own build system decides what is
# out of date, with the jobs of the build that runs it ($(MAKE)). It checks
# its build system first, so that a target added since it was configured
# is known by the time it is asked for.
function(ravlo_instrumented_build name sanitizer)
  ExternalProject_Add(ravlo_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${name}
    CMAKE_ARGS
      -DCMAKE_C_COMPILER=${RAVLO_CLANG}
      -DCMAKE_CXX_COMPILER=${RAVLO_CLANGXX}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DBUILD_TESTING=ON
      -DRAVLO_SANITIZER=${sanitizer}
      -DRAVLO_WERROR=${RAVLO_WERROR}
    BUILD_COMMAND $(MAKE) cmake_check_build_system
    COMMAND $(MAKE) ${ARGN}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()
set(sanitized ${CMAKE_BINARY_DIR}/sanitized)
ravlo_instrumented_build(sanitized address,undefined
  core_tests entry_tests bandwidth_entry_tests kde_entry_tests kde_summary_entry_tests entry_fuzzer bandwidth_fuzzer
  kde_fuzzer
  integrator_fuzzer)

# Any finding stops the run with the report on the terminal.
set(sanitizer_env "ASAN_OPTIONS=abort_on_error=1:detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1")
foreach(suite core_tests entry_tests bandwidth_entry_tests kde_entry_tests kde_summary_entry_tests)
  add_test(NAME ${suite}_sanitized COMMAND ${sanitized}/tests/${suite})
  set_tests_properties(${suite}_sanitized PROPERTIES ENVIRONMENT "${sanitizer_env}" LABELS sanitizer TIMEOUT 300)
endforeach()

# Each fuzz target: its committed corpus replayed once (a normal test), and a
# fixed-length fuzzing session from that corpus, labelled fuzz and slow.
set(fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
foreach(target entry bandwidth kde integrator)
  set(fuzzer ${sanitized}/tests/fuzz/${target}_fuzzer)
  add_test(NAME ${target}_fuzz_corpus COMMAND ${fuzzer} -runs=0 -timeout=10 ${fuzz_dir}/corpus/${target})
  add_test(NAME ${target}_fuzz_session
    COMMAND ${fuzz_dir}/session.sh ${fuzzer} 30 ${fuzz_dir}/corpus/${target} ${CMAKE_BINARY_DIR}/fuzz/${target})
  set_tests_properties(${target}_fuzz_corpus PROPERTIES LABELS sanitizer TIMEOUT 300)
  set_tests_properties(${target}_fuzz_session PROPERTIES LABELS "fuzz;slow" TIMEOUT 120)
endforeach()

# The committed seeds are what their readable descriptions say, and the
# targets read each one back as its description.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME fuzz_seeds
  COMMAND ${Python3_EXECUTABLE} ${fuzz_dir}/seeds.py --check ${sanitized}/tests/fuzz ${fuzz_dir}/corpus)
set_tests_properties(fuzz_seeds PROPERTIES LABELS sanitizer)

# A third build by clang, with ThreadSanitizer, in build/tsan: the module and
# its test host, for the tests of the worker threads (every thread count),
# of Ctrl-C reaching the workers, and of the rest of the entry.
set(tsan ${CMAKE_BINARY_DIR}/tsan)
ravlo_instrumented_build(tsan thread entry_tests kde_entry_tests)
add_test(NAME entry_tests_threads_tsan
  COMMAND ${tsan}/tests/entry_tests --gtest_filter=*Thread*:*Workers*:*CtrlC*)
add_test(NAME kde_entry_tests_threads_tsan
  COMMAND ${tsan}/tests/kde_entry_tests --gtest_filter=*Thread*:*CtrlC*)
set_tests_properties(entry_tests_threads_tsan kde_entry_tests_threads_tsan PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1" LABELS sanitizer TIMEOUT 600)
