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
