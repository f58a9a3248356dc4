# Shared build helpers.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
set(TOLVANE_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/scripts/with-display)

# The main of every test program: the tests, then a leak check in sanitizer builds (TestMain.cpp).
add_library(tolvane_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/TestMain.cpp)
target_link_libraries(tolvane_test_main PUBLIC GTest::gtest)
target_include_directories(tolvane_test_main PRIVATE ${CMAKE_SOURCE_DIR})

# tolvane_test(<name> SOURCES <files...> LIBS <targets...> [DISPLAY] [TIMEOUT <seconds>])
# One GoogleTest program per component folder, registered with CTest. TIMEOUT (600 s unless given)
# is for the programs whose property tests run for minutes in the sanitizer build on two cores.
# DISPLAY marks tests that open windows: each runs on a virtual display of its own
# (scripts/with-display), so window tests run side by side without sharing keyboard focus.
function(tolvane_test name)
  cmake_parse_arguments(T "DISPLAY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tolvane_test_main Threads::Threads)
  if(T_DISPLAY)
    add_test(NAME ${name} COMMAND ${TOLVANE_WITH_DISPLAY} $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  # A program some of whose tests could not run for want of something on the machine exits 77
  # (cmake/TestSkip.h): ctest reports it as skipped.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TOLVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;TOLVANE_BIN=${CMAKE_BINARY_DIR}/bin"
    TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE 77)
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

# ---- Deliverables and their version records ----
# Every program and shared library the suite ships carries a version record (platform/version).
# tolvane_version() stamps one with chosen numbers and strings; tolvane_stamp_deliverables(),
# called once at the end of the top-level CMakeLists.txt, walks every target of the build and stamps
# each deliverable that has none with the suite's version, so a library or program added later, by
# any CMake command, carries its record without a line of its own.
# Deliverables are the programs, shared libraries and modules except those whose folder is a tests/
# or fuzz/ folder or lies under bench/, and those named in tolvane_not_delivered().
# The lists of delivered and not delivered files are written to deliverables.txt and
# not-delivered.txt in the build folder, for the test that reads every record.

function(tolvane_not_delivered)
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY TOLVANE_NOT_DELIVERED TRUE)
  endforeach()
endfunction()

function(_tolvane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tolvane_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tolvane_stamp_deliverables)
  set(version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
  foreach(part PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND version ".0")
    else()
      string(APPEND version ".${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  _tolvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(delivered "")
  set(notDelivered "")
  set(deliveredTargets "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(excluded ${target} TOLVANE_NOT_DELIVERED)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    if(excluded OR "/${folder}/" MATCHES "/(tests|fuzz)/" OR "${folder}/" MATCHES "^bench/")
      string(APPEND notDelivered "$<TARGET_FILE:${target}>\n")
      continue()
    endif()
    get_target_property(stamped ${target} TOLVANE_VERSION_RECORD)
    if(NOT stamped)
      tolvane_version(${target} FILEVERSION ${version} STRINGS ProductName "Tolvane" InternalName "${target}")
    endif()
    string(APPEND delivered "$<TARGET_FILE:${target}>\n")
    list(APPEND deliveredTargets ${target})
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.txt CONTENT "${delivered}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/not-delivered.txt CONTENT "${notDelivered}")
  # The test that reads every record needs them built.
  if(TARGET platform_version_tests AND deliveredTargets)
    add_dependencies(platform_version_tests ${deliveredTargets})
  endif()
endfunction()

# tolvane_fuzz(<name> SOURCES <files...> LIBS <targets...> [SEEDS <files...>] [SEED_LIBS <targets...>]
#              [SEED_ENV <NAME=value...>] [SEED_FOLDER <folder>] [OPTIONS <libFuzzer flags...>])
# A libFuzzer program fuzz_<name>, built only in the clang sanitizer build, and its seed
# generator make_seeds_<name>, which the build runs to fill fuzz-seeds/<name> with files our own
# writers make; SEED_ENV is its environment (the folders it reads, through TestEnv()). `make asan` runs every fuzz_* program for a bounded time over its seeds
# (scripts/run-fuzzers), so a new target takes part as soon as it is declared. OPTIONS (such as
# -max_len=65536 for a format whose inputs are larger than libFuzzer's default) go to
# fuzz-seeds/<name>.options, which scripts/run-fuzzers adds to the target's command line.
function(tolvane_fuzz name)
  if(NOT TOLVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SEED_FOLDER" "SOURCES;LIBS;SEEDS;SEED_LIBS;SEED_ENV;OPTIONS" ${ARGN})
  if(F_OPTIONS)
    list(JOIN F_OPTIONS " " options)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-seeds/${name}.options "${options}\n")
  endif()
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
      COMMAND ${CMAKE_COMMAND} -E env ${F_SEED_ENV} $<TARGET_FILE:make_seeds_${name}> ${seeds}
      COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.stamp
      DEPENDS make_seeds_${name}
      COMMENT "Writing the seeds of fuzz_${name}"
      VERBATIM)
    add_custom_target(seeds_${name} ALL DEPENDS ${seeds}.stamp)
  elseif(F_SEED_FOLDER)
    # Seeds kept as text files in the tree (hand-written inputs such as REGEDIT4 or content files).
    set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
    file(GLOB seedFiles CONFIGURE_DEPENDS ${F_SEED_FOLDER}/*)
    add_custom_command(
      OUTPUT ${seeds}.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${F_SEED_FOLDER} ${seeds}
      COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.stamp
      DEPENDS ${seedFiles}
      COMMENT "Copying the seeds of fuzz_${name}"
      VERBATIM)
    add_custom_target(seeds_${name} ALL DEPENDS ${seeds}.stamp)
  endif()
endfunction()

# tolvane_embed_bitmaps(<target> <name> <file.bmp> [<name> <file.bmp> ...])
# Builds BMP files into a program as bitmap resources (CDIB::LoadResource), found by name or, for
# a name written "#<number>", by number. The sources go into the target itself, so that their
# registration runs whenever the program starts.
function(tolvane_embed_bitmaps target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} name)
    list(GET pairs ${j} input)
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/bitmap_${target}_${symbol}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBitmap.cmake
      DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/EmbedBitmap.cmake
      COMMENT "Embedding bitmap ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endforeach()
endfunction()

# ---- Test support compiled once, test code at a cheaper optimisation ----
# tolvane_test_support(<files...>), in the folder of a support source that many test programs
# list (the wx runtime, screenshots, the window manager): each file is compiled once, with its
# folder's settings, into an object library of its own. tolvane_share_test_support(), called once
# at the end of the top-level CMakeLists.txt, puts those objects in place of the copy in every
# program of a tests/ folder that lists the file, however it was added; benches keep their own.
function(_tolvane_support_target path out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
  string(MAKE_C_IDENTIFIER "support_${rel}" target)
  set(${out} ${target} PARENT_SCOPE)
endfunction()

function(tolvane_test_support)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    _tolvane_support_target(${path} target)
    add_library(${target} OBJECT ${path})
    target_link_libraries(${target} PRIVATE GTest::gtest)
    set_property(TARGET ${target} PROPERTY TOLVANE_NO_FUZZ_COVERAGE TRUE)
    set_property(GLOBAL APPEND PROPERTY TOLVANE_SHARED_TEST_SOURCES ${path})
  endforeach()
endfunction()

# Test code (every target of a tests/ folder) is compiled at TOLVANE_TEST_OPTIMIZE in the release
# build: about a quarter less compile time than -O2, while the product code the tests drive keeps
# the release flags. Benches, tools and the products are not in tests/ folders and keep them too.
# Its line tables go too (a fifth of its compile time) unless TOLVANE_FULL_DEBUG_INFO asks for a
# debugger's session; the sanitizer build keeps them for its reports.
set(TOLVANE_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of test code in release builds (empty: as the product)")
set(TOLVANE_RELEASE_TEST_FLAGS ${TOLVANE_TEST_OPTIMIZE})
if(NOT TOLVANE_FULL_DEBUG_INFO)
  list(APPEND TOLVANE_RELEASE_TEST_FLAGS -g0)
endif()

function(tolvane_share_test_support)
  get_property(shared GLOBAL PROPERTY TOLVANE_SHARED_TEST_SOURCES)
  _tolvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    if(NOT "/${folder}/" MATCHES "/tests/")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(TOLVANE_RELEASE_TEST_FLAGS)
      target_compile_options(${target} PRIVATE
        "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:${TOLVANE_RELEASE_TEST_FLAGS}>")
    endif()
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY TOLVANE_NO_FUZZ_COVERAGE TRUE)
    get_target_property(sources ${target} SOURCES)
    set(kept "")
    set(objects "")
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      if(path IN_LIST shared)
        _tolvane_support_target(${path} support)
        list(APPEND objects ${support})
      else()
        list(APPEND kept ${source})
      endif()
    endforeach()
    if(objects)
      set_property(TARGET ${target} PROPERTY SOURCES ${kept})
      foreach(support IN LISTS objects)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${support}>)
        add_dependencies(${target} ${support})
      endforeach()
    endif()
  endforeach()
endfunction()

# ---- Headers precompiled for test programs ----
# A test program's unity batches each read the standard library, GoogleTest and, in the toolkit's
# folders, wxWidgets: most of their compile time. Those headers are precompiled once per set of
# compile flags, in a holder target (cmake/pch) that every test program with the same flags reuses.
# A compiler takes a precompiled header only when it was made with the same flags (clang refuses
# any other; GCC warns, -Winvalid-pch, an error here), so tolvane_precompile_test_headers(), called once at
# the end of the top-level CMakeLists.txt, gives a holder's header only to test programs whose
# folder's flags are the holder's and that add no options of their own or through their libraries.
option(TOLVANE_PCH "Precompile the headers test programs share" ON)

set(TOLVANE_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>
  <gtest/gtest.h> <gmock/gmock.h>)
set(TOLVANE_PCH_TEST_LIBS GTest::gtest GTest::gmock tolvane_test_main Threads::Threads)

# tolvane_pch_holder(<kind> [<headers>...]): the holder tolvane_pch_<kind>, compiled as a test
# program of the calling folder is, with TOLVANE_PCH_HEADERS and <headers> precompiled.
function(tolvane_pch_holder kind)
  if(NOT TOLVANE_PCH)
    return()
  endif()
  set(holder tolvane_pch_${kind})
  set(empty ${CMAKE_CURRENT_BINARY_DIR}/pch_holder.cpp)
  file(WRITE ${empty} "")
  add_library(${holder} OBJECT ${empty})
  target_link_libraries(${holder} PRIVATE ${TOLVANE_PCH_TEST_LIBS})
  # Test programs are executables: -fPIE, not a library's -fPIC.
  set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF UNITY_BUILD OFF
    TOLVANE_NO_FUZZ_COVERAGE TRUE)
  target_compile_options(${holder} PRIVATE -fPIE)
  if(TOLVANE_RELEASE_TEST_FLAGS)
    target_compile_options(${holder} PRIVATE
      "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:${TOLVANE_RELEASE_TEST_FLAGS}>")
  endif()
  set(headers "")
  foreach(header IN LISTS TOLVANE_PCH_HEADERS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${holder} PRIVATE ${headers})
  set_property(GLOBAL PROPERTY TOLVANE_PCH_${kind}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# Sets <out> to whether the target links wx's core library, directly or through others, and
# <flags> to the compile options and definitions those libraries pass on (but every test program's).
# Sets <out> to the targets and libraries <target> links, directly or as its interface, with
# link-only wrappers taken off and other generator expressions left out.
function(_tolvane_links_of target out)
  set(links "")
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  set(result "")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(NOT link MATCHES "^\\$<")
      list(APPEND result ${link})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Sets <out> to every name <target> reaches through the libraries it links, itself first, in the
# order met; names after <out> are neither listed nor followed.
function(_tolvane_link_closure target out)
  set(pending ${target})
  set(seen ${ARGN})
  set(reached "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    list(APPEND reached ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    _tolvane_links_of(${current} links)
    list(APPEND pending ${links})
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

function(_tolvane_pch_links target out flagsOut)
  _tolvane_link_closure(${target} reached ${TOLVANE_PCH_TEST_LIBS})
  set(result FALSE)
  set(flags "")
  foreach(current IN LISTS reached)
    if(current MATCHES "wx_gtk[0-9]u_core")
      set(result TRUE)
    endif()
    if(current STREQUAL target OR NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      continue()
    endif()
    get_target_property(options ${current} INTERFACE_COMPILE_OPTIONS)
    get_target_property(definitions ${current} INTERFACE_COMPILE_DEFINITIONS)
    foreach(value IN ITEMS ${options} ${definitions})
      list(APPEND flags ${value})
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
  set(${flagsOut} ${flags} PARENT_SCOPE)
endfunction()

# A folder's flags that a precompiled header depends on, as one string (a folder that asks for wx
# twice has its flags twice).
function(_tolvane_pch_folder_flags dir out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "")
  foreach(what CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${config})
    get_directory_property(value DIRECTORY ${dir} DEFINITION ${what})
    separate_arguments(value UNIX_COMMAND "${value}")
    list(APPEND flags ${value})
  endforeach()
  foreach(what COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_directory_property(value DIRECTORY ${dir} ${what})
    list(APPEND flags ${value})
  endforeach()
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# ccache caches a precompiled header and its users only when told to overlook what a header's
# compile records of its time and definitions; the headers precompiled use no time macros.
find_program(TOLVANE_ENV_PROGRAM env)
function(_tolvane_pch_cache target)
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "ccache$" AND TOLVANE_ENV_PROGRAM)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${TOLVANE_ENV_PROGRAM}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${launcher})
  endif()
endfunction()

function(tolvane_precompile_test_headers)
  if(NOT TOLVANE_PCH)
    return()
  endif()
  _tolvane_pch_cache(tolvane_pch_plain)
  _tolvane_pch_cache(tolvane_pch_wx)
  _tolvane_pch_cache(tolvane_pch_wxflags)
  foreach(kind plain wx)
    get_property(holderDir GLOBAL PROPERTY TOLVANE_PCH_${kind}_DIR)
    _tolvane_pch_folder_flags(${holderDir} ${kind}Flags)
  endforeach()
  get_target_property(holderOptions tolvane_pch_plain COMPILE_OPTIONS)
  list(REMOVE_ITEM holderOptions -fPIE)
  _tolvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(testProgram ${target} TOLVANE_NO_FUZZ_COVERAGE)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT testProgram)
      continue()
    endif()
    set(fits TRUE)
    foreach(property PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM CXX_VISIBILITY_PRESET
        VISIBILITY_INLINES_HIDDEN CXX_STANDARD)
      get_target_property(value ${target} ${property})
      if(value AND NOT (property STREQUAL "CXX_STANDARD" AND value STREQUAL CMAKE_CXX_STANDARD))
        set(fits FALSE)
      endif()
    endforeach()
    # Helper programs of a tests/ folder that are no GoogleTest programs have other definitions.
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT "GTest::gtest" IN_LIST links)
      continue()
    endif()
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    if(NOT fits OR NOT pic OR NOT "${options}" STREQUAL "${holderOptions}")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    _tolvane_pch_folder_flags(${dir} flags)
    _tolvane_pch_links(${target} linksWx linkFlags)
    # Libraries may pass on only what the folder has already (gtk's -pthread in a wx folder).
    set(extra ${linkFlags})
    if(extra)
      list(REMOVE_ITEM extra ${flags})
    endif()
    if(extra)
      continue()
    elseif("${flags}" STREQUAL "${plainFlags}")
      set(holder tolvane_pch_plain)
    elseif("${flags}" STREQUAL "${wxFlags}" AND linksWx)
      set(holder tolvane_pch_wx)
    elseif("${flags}" STREQUAL "${wxFlags}")
      # wx/wx.h brings references to the toolkit's core library into every source.
      set(holder tolvane_pch_wxflags)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
    _tolvane_pch_cache(${target})
  endforeach()
endfunction()

# ---- Unity build exclusions ----
# Sources that cannot share a unity batch (names of their file-local helpers collide with a
# neighbour's, or they define macros that break the next file) are listed, one path from the
# source root per line, in cmake/unity-exclusions.txt; each is compiled on its own in every
# target that has it.
function(tolvane_apply_unity_exclusions)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-exclusions.txt lines REGEX "^[^#]")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/unity-exclusions.txt)
  set(excluded "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line)
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${line})
        message(FATAL_ERROR "cmake/unity-exclusions.txt names ${line}, which does not exist")
      endif()
      list(APPEND excluded ${CMAKE_SOURCE_DIR}/${line})
    endif()
  endforeach()
  _tolvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      if(path IN_LIST excluded)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# tolvane_check_no_toolkit(<target>)
# Fails the configuration when the target links the window toolkit, directly or through any
# library it links (a wx library, or a library of ours that links one). The target and those
# libraries are also kept from headers precompiled with the toolkit's (checked by
# tolvane_precompile_product_headers, once holders are given out).
function(tolvane_check_no_toolkit target)
  _tolvane_link_closure(${target} reached)
  foreach(current IN LISTS reached)
    if(current MATCHES "(^|[/:_-])wx|wx_gtk|wx_base|_wx$")
      message(FATAL_ERROR "${target} links the window toolkit through ${current}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TOLVANE_NO_TOOLKIT_TARGETS ${reached})
endfunction()

# ---- Headers precompiled for the product ----
# The product's libraries and programs (every target outside tests/, fuzz/ and bench/ folders)
# share precompiled standard library headers, and those of a window room (a *_wx library, a
# program that links wx's core library) wx/wx.h as well. Product targets with the same compile
# flags share one holder, tolvane_pch_product_<first such target>, made at the top of the build
# with those flags: the folder's, the target's own options, definitions, visibility and
# position-independence (-fPIC for libraries, -fPIE for programs). A target whose libraries pass
# on flags its folder lacks gets none. A holder the compiler cannot take fails the build
# (-Winvalid-pch is an error). TOLVANE_PRODUCT_PCH=OFF turns them off.
option(TOLVANE_PRODUCT_PCH "Precompile the headers product libraries and programs share" ON)
set(TOLVANE_PRODUCT_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(TOLVANE_PRODUCT_PCH_WINDOW_HEADERS <wx/wx.h>)

# Sets <out> to the compile options and definitions <target>'s libraries pass on to it. A pkg-config
# import seen only in its own folder is read there (its <prefix>_CFLAGS_OTHER); other imports seen
# only there pass on include folders only (a flag they did pass on fails the build, -Winvalid-pch).
function(_tolvane_usage_flags target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  set(owners "")
  foreach(link IN LISTS pending)
    list(APPEND owners ${dir})
  endforeach()
  set(seen "")
  set(flags "")
  while(pending)
    list(POP_FRONT pending link)
    list(POP_FRONT owners owner)
    if(link MATCHES "^\\$<" OR link IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${link})
    if(TARGET ${link})
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        list(APPEND pending ${aliased})
        list(APPEND owners ${owner})
        continue()
      endif()
      foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(value ${link} ${property})
        if(value)
          list(APPEND flags ${value})
        endif()
      endforeach()
      get_target_property(imported ${link} IMPORTED)
      get_target_property(linkDir ${link} SOURCE_DIR)
      if(imported OR NOT linkDir)
        set(linkDir ${owner})
      endif()
      get_target_property(interface ${link} INTERFACE_LINK_LIBRARIES)
      foreach(next IN LISTS interface)
        list(APPEND pending ${next})
        list(APPEND owners ${linkDir})
      endforeach()
    elseif(link MATCHES "^PkgConfig::(.+)$")
      get_directory_property(value DIRECTORY ${owner} DEFINITION ${CMAKE_MATCH_1}_CFLAGS_OTHER)
      list(APPEND flags ${value})
    endif()
  endwhile()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

function(_tolvane_product_pch_key target out windowOut)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
  if(imported OR "/${folder}/" MATCHES "/(tests|fuzz)/" OR "${folder}/" MATCHES "^(bench|cmake)/"
      OR target MATCHES "^(tolvane_|support_)")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  if(NOT sources MATCHES "\\.(cpp|cxx|cc)(;|$)")
    return()
  endif()
  foreach(property PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(value ${target} ${property})
    if(value)
      return()
    endif()
  endforeach()
  get_target_property(cxxStandard ${target} CXX_STANDARD)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(NOT pic OR (cxxStandard AND NOT cxxStandard STREQUAL CMAKE_CXX_STANDARD))
    return()
  endif()
  _tolvane_pch_folder_flags(${dir} flags)
  _tolvane_pch_links(${target} linksWx linkFlags)
  _tolvane_usage_flags(${target} extra)
  list(APPEND extra ${linkFlags})
  if(extra)
    list(REMOVE_ITEM extra ${flags})
  endif()
  if(extra)
    return()
  endif()
  set(window FALSE)
  if(linksWx AND (type STREQUAL "EXECUTABLE" OR target MATCHES "_wx$"))
    set(window TRUE)
  endif()
  set(key "${flags}")
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    string(APPEND key "|${value}")
  endforeach()
  if(type STREQUAL "EXECUTABLE")
    string(APPEND key "|pie")
  else()
    string(APPEND key "|pic")
  endif()
  string(APPEND key "|${window}")
  # One item of the caller's list of keys.
  string(REPLACE ";" "," key "${key}")
  set(${out} "${key}" PARENT_SCOPE)
  set(${windowOut} ${window} PARENT_SCOPE)
endfunction()

# The holder for <target>'s flags, compiled as <target> is.
function(_tolvane_product_pch_holder target holder window)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  set(empty ${CMAKE_BINARY_DIR}/pch_product_holder.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "")
  endif()
  add_library(${holder} OBJECT ${empty})
  # The holder's own folder (the top) passes on nothing the target's lacks: its options and
  # definitions are replaced by the target's, and its folder's compile flags beyond the top's added.
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES CXX_VISIBILITY_PRESET
      VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${holder} PROPERTY ${property} ${value})
    else()
      set_property(TARGET ${holder} PROPERTY ${property})
    endif()
  endforeach()
  # wx's headers are system headers there (UsewxWidgets.cmake), and must be here too.
  get_directory_property(wxIncludes DIRECTORY ${dir} DEFINITION wxWidgets_INCLUDE_DIRS)
  if(wxIncludes)
    target_include_directories(${holder} SYSTEM PRIVATE ${wxIncludes})
  endif()
  get_directory_property(folderDefinitions DIRECTORY ${dir} COMPILE_DEFINITIONS)
  set_property(TARGET ${holder} APPEND PROPERTY COMPILE_DEFINITIONS ${folderDefinitions})
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  foreach(what CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${config})
    get_directory_property(value DIRECTORY ${dir} DEFINITION ${what})
    separate_arguments(value UNIX_COMMAND "${value}")
    separate_arguments(top UNIX_COMMAND "${${what}}")
    if(top)
      list(REMOVE_ITEM value ${top})
    endif()
    if(value)
      set_property(TARGET ${holder} APPEND PROPERTY COMPILE_OPTIONS ${value})
    endif()
  endforeach()
  set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF)
  if(type STREQUAL "EXECUTABLE")
    # Programs are -fPIE, not a library's -fPIC.
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    set_property(TARGET ${holder} APPEND PROPERTY COMPILE_OPTIONS -fPIE)
  else()
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  set(headers "")
  set(wanted ${TOLVANE_PRODUCT_PCH_HEADERS})
  if(window)
    list(APPEND wanted ${TOLVANE_PRODUCT_PCH_WINDOW_HEADERS})
  endif()
  foreach(header IN LISTS wanted)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${holder} PRIVATE ${headers})
  _tolvane_pch_cache(${holder})
endfunction()

function(tolvane_precompile_product_headers)
  if(TOLVANE_PRODUCT_PCH)
    _tolvane_targets_below(${CMAKE_SOURCE_DIR} targets)
    set(keys "")
    foreach(target IN LISTS targets)
      _tolvane_product_pch_key(${target} key window)
      if(NOT key)
        continue()
      endif()
      list(FIND keys "${key}" index)
      if(index EQUAL -1)
        list(LENGTH keys index)
        list(APPEND keys "${key}")
        string(MAKE_C_IDENTIFIER "tolvane_pch_product_${target}" holder_${index})
        _tolvane_product_pch_holder(${target} ${holder_${index}} ${window})
      endif()
      set(holder ${holder_${index}})
      target_precompile_headers(${target} REUSE_FROM ${holder})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC falls back to the headers' text when a holder does not fit; here that fails.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror=invalid-pch>)
      endif()
      _tolvane_pch_cache(${target})
    endforeach()
  endif()
  # No room kept from the toolkit reads its headers through a holder.
  get_property(noToolkit GLOBAL PROPERTY TOLVANE_NO_TOOLKIT_TARGETS)
  foreach(target IN LISTS noToolkit)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(holder ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT holder)
      continue()
    endif()
    get_target_property(headers ${holder} PRECOMPILE_HEADERS)
    if(headers MATCHES "<(wx|gtk|gdk|gdk-pixbuf|glib|gio|gobject|cairo|pango|X11|xcb|atk)[-/0-9.]")
      message(FATAL_ERROR "${target} reads the window toolkit's headers through ${holder}")
    endif()
  endforeach()
endfunction()
