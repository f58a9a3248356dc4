# A test that cannot run for want of something ends through SKIP_FOR_WANT_OF (cmake/TestSkip.h), which
# CI turns into a failure; a plain GTEST_SKIP would pass unrun. The only plain skips allowed are the
# halves of a test that another program or wrapper runs, and they say so: GTEST_SKIP() << "run by ...".
#
#   cmake -DSOURCE_DIR=<tree> -P CheckSkips.cmake        check the tree; fails on a plain skip
#   cmake -DSELF_TEST_DIR=<scratch> -P CheckSkips.cmake  plant plain skips (";" written "@" in the
#                                                       plants) in a small tree under
#                                                       scratch and fail unless each is reported
cmake_minimum_required(VERSION 3.25)

set(TOPS cmake costdesk libs platform plugins update launchers jobcost tools bench fuzz)

# Appends to the list named by out_var one line per plain skip found under the tree.
function(check_tree tree out_var)
  set(found "")
  set(globs "")
  foreach(top IN LISTS TOPS)
    foreach(pattern *.h *.hpp *.cpp *.cc *.cxx)
      list(APPEND globs "${tree}/${top}/${pattern}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${globs})
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${tree}" "${file}")
    if(relative STREQUAL "cmake/TestSkip.h")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "GTEST_SKIP")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*//")
        continue()
      endif()
      if(NOT line MATCHES "GTEST_SKIP\\(\\)[ \t]*<<[ \t]*\"run by ")
        string(STRIP "${line}" line)
        string(REPLACE ";" "" line "${line}")
        list(APPEND found "${relative}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

if(DEFINED SELF_TEST_DIR)
  set(tree "${SELF_TEST_DIR}/tree")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/cmake/TestSkip.h" "#define SKIP_FOR_WANT_OF(w) GTEST_SKIP() << w\n")
  file(WRITE "${tree}/costdesk/app/tests/half_test.cpp"
    "TEST(A, B) {\n    if (Folder().empty()) GTEST_SKIP() << \"run by AJourney\";\n    // GTEST_SKIP() in a comment\n}\n")
  check_tree("${tree}" clean)
  if(clean)
    message(FATAL_ERROR "A clean tree was reported: ${clean}")
  endif()
  set(plants
    "costdesk/estimate/tests/print_tests.cpp|    if (!cups) GTEST_SKIP() << \"no print server\"@"
    "platform/qbxmlrp/tests/service_tests.cpp|    if (getuid() != 0) GTEST_SKIP()@"
    "jobcost/qlt/tests/QltTestSupport.h|  GTEST_SKIP() << \"no X display (run under xvfb-run)\"@"
    "update/downloader/tests/t.cpp|    if (!ok) { GTEST_SKIP() << \"needs the network, run by hand\"@ }")
  foreach(plant IN LISTS plants)
    string(REPLACE "|" ";" parts "${plant}")
    list(GET parts 0 path)
    list(GET parts 1 content)
    string(REPLACE "@" ";" content "${content}")
    file(WRITE "${tree}/${path}" "TEST(A, C) {\n${content}\n}\n")
    check_tree("${tree}" reported)
    if(NOT reported MATCHES "${path}: ")
      message(FATAL_ERROR "Not reported: ${path}; reported: ${reported}")
    endif()
    file(REMOVE "${tree}/${path}")
  endforeach()
  message(STATUS "Every planted plain skip was reported")
  return()
endif()

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "Give -DSOURCE_DIR=<tree> or -DSELF_TEST_DIR=<scratch folder>")
endif()
check_tree("${SOURCE_DIR}" found)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Plain GTEST_SKIP passes unrun in CI; use SKIP_FOR_WANT_OF (cmake/TestSkip.h), or say "
    "\"run by ...\" for the half of a test another program runs:\n  ${text}")
endif()
message(STATUS "Every skip for a want goes through SKIP_FOR_WANT_OF")
