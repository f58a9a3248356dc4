# Self-test of the headers precompiled for the product (tolvane_precompile_product_headers in
# cmake/Tolvane.cmake), on a scratch project configured with the real helpers:
#   - a library kept from the toolkit (tolvane_check_no_toolkit) that is given a holder with wx's
#     headers fails the configuration;
#   - otherwise, a plain library gets the standard headers only, a *_wx library and a program that
#     link wx's core get wx/wx.h too, a library with options of its own gets a holder of its own,
#     and one whose pkg-config import (seen in its folder only) passes on -pthread gets none.
#
#   cmake -DSOURCE_DIR=<tree> -DSELF_TEST_DIR=<scratch> -P CheckProductPch.cmake
cmake_minimum_required(VERSION 3.25)

function(_configure name body outVar resultVar)
  set(project ${SELF_TEST_DIR}/${name})
  file(REMOVE_RECURSE ${project})
  file(MAKE_DIRECTORY ${project})
  file(WRITE ${project}/a.cpp "int a() { return 1; }\n")
  file(MAKE_DIRECTORY ${project}/secret)
  file(WRITE ${project}/secret/CMakeLists.txt "add_library(PkgConfig::FAKE INTERFACE IMPORTED)
set(FAKE_CFLAGS_OTHER -pthread)
set_property(TARGET PkgConfig::FAKE PROPERTY INTERFACE_COMPILE_OPTIONS -pthread)
add_library(room_secret STATIC ../a.cpp)
target_link_libraries(room_secret PRIVATE PkgConfig::FAKE)
")
  file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(pch_self_test CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(${SOURCE_DIR}/cmake/Tolvane.cmake)
set(WX wx_gtk3u_core-3.2)
add_library(room_model STATIC a.cpp)
add_library(room_view_wx STATIC a.cpp)
target_link_libraries(room_view_wx PUBLIC room_model \${WX})
add_library(room_lean STATIC a.cpp)
target_compile_options(room_lean PRIVATE -fno-semantic-interposition)
add_executable(room_program a.cpp)
target_link_libraries(room_program PRIVATE room_view_wx)
add_subdirectory(secret)
tolvane_check_no_toolkit(room_model)
${body}
tolvane_precompile_product_headers()
foreach(target room_model room_view_wx room_lean room_program room_secret)
  get_target_property(holder \${target} PRECOMPILE_HEADERS_REUSE_FROM)
  set(headers \"\")
  if(holder)
    get_target_property(headers \${holder} PRECOMPILE_HEADERS)
  endif()
  message(STATUS \"holder \${target}: \${holder} \${headers}\")
endforeach()
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build -DTOLVANE_PRODUCT_PCH=ON
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${outVar} "${out}${err}" PARENT_SCOPE)
  set(${resultVar} ${result} PARENT_SCOPE)
endfunction()

set(failures "")

_configure(sound "" out result)
if(NOT result EQUAL 0)
  list(APPEND failures "a sound project failed to configure: ${out}")
else()
  foreach(line IN ITEMS "room_model: [^ ]+ [^\n]*<vector>" "room_view_wx: [^ ]+ [^\n]*<wx/wx.h>"
      "room_program: [^ ]+ [^\n]*<wx/wx.h>")
    if(NOT out MATCHES "holder ${line}")
      list(APPEND failures "expected the holder of ${line}")
    endif()
  endforeach()
  if(NOT out MATCHES "holder room_secret: holder-NOTFOUND")
    list(APPEND failures "a library whose import passes on -pthread got a holder made without it")
  endif()
  if(out MATCHES "holder room_(model|lean): [^\n]*wx/")
    list(APPEND failures "a library that does not link the toolkit got its headers")
  endif()
  string(REGEX MATCH "holder room_model: ([^ ]+)" _ "${out}")
  set(modelHolder ${CMAKE_MATCH_1})
  string(REGEX MATCH "holder room_lean: ([^ ]+)" _ "${out}")
  if(CMAKE_MATCH_1 STREQUAL modelHolder)
    list(APPEND failures "a library with options of its own shares a holder made without them")
  endif()
endif()

_configure(planted "
add_library(room_window_holder OBJECT a.cpp)
target_precompile_headers(room_window_holder PRIVATE <wx/wx.h>)
target_precompile_headers(room_model REUSE_FROM room_window_holder)" out result)
if(result EQUAL 0 OR NOT out MATCHES "room_model reads the window toolkit's headers through room_window_holder")
  list(APPEND failures "toolkit headers given to the model through a holder were not reported: ${out}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "product header holders: self-test passed")
