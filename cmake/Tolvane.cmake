# Shared build helpers.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# tolvane_test(<name> SOURCES <files...> LIBS <targets...> [DISPLAY])
# One GoogleTest program per component folder, registered with CTest.
# DISPLAY marks tests that open windows (they run under xvfb-run via `make test`).
function(tolvane_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TOLVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;TOLVANE_BIN=${CMAKE_BINARY_DIR}/bin"
    TIMEOUT 600)
  if(T_DISPLAY)
    set_tests_properties(${name} PROPERTIES LABELS display)
  endif()
endfunction()

# wxWidgets, for the components that draw or show windows.
macro(tolvane_use_wx)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base adv aui html xml richtext propgrid)
  include(${wxWidgets_USE_FILE})
endmacro()

# tolvane_bench(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark program; `make bench` runs every bench_* program.
function(tolvane_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# tolvane_fuzz(<name> SOURCES <files...> LIBS <targets...> [SEEDS <files...>] [SEED_LIBS <targets...>])
# A libFuzzer program fuzz_<name>, built only in the clang sanitizer build, and its seed
# generator make_seeds_<name>, which the build runs to fill fuzz-seeds/<name> with files our own
# writers make. `make asan` runs every fuzz_* program for a bounded time over its seeds
# (scripts/run-fuzzers), so a new target takes part as soon as it is declared.
function(tolvane_fuzz name)
  if(NOT TOLVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS;SEED_LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} tolvane_fuzz_support)
  if(F_SEEDS)
    if(NOT F_SEED_LIBS)
      set(F_SEED_LIBS ${F_LIBS})
    endif()
    add_executable(make_seeds_${name} ${F_SEEDS})
    target_link_libraries(make_seeds_${name} PRIVATE ${F_SEED_LIBS} tolvane_fuzz_support)
    set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
    add_custom_command(
      OUTPUT ${seeds}.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${seeds}
      COMMAND make_seeds_${name} ${seeds}
      COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.stamp
      DEPENDS make_seeds_${name}
      COMMENT "Writing the seeds of fuzz_${name}"
      VERBATIM)
    add_custom_target(seeds_${name} ALL DEPENDS ${seeds}.stamp)
  endif()
endfunction()
