# The costdesk rooms, lowest first: model, ui, paragraphs, costbook, estimate, app. A file under
# costdesk/<room> includes headers of its own room and the rooms below it only, and a room's
# CMakeLists.txt names no library or folder of a room above it. Outside costdesk, the production code of
# libs/, platform/, plugins/, update/ and jobcost/ includes nothing of costdesk/ (their tests/
# folders may use costdesk's test helpers). The model room, its tests included, knows no window toolkit:
# none of its files includes a header of wxWidgets, GTK, GDK, GLib/GIO, Cairo, Pango or X11, and its build
# files name no library of those.
#
#   cmake -DSOURCE_DIR=<tree> -P CheckRoomIncludes.cmake        check the tree; fails on a breach
#   cmake -DSELF_TEST_DIR=<scratch> -P CheckRoomIncludes.cmake  plant each kind of breach in a small
#                                                              tree under scratch and fail unless
#                                                              every one is reported
cmake_minimum_required(VERSION 3.25)

set(ROOMS model ui paragraphs costbook estimate app)
set(OUTSIDE libs platform plugins update jobcost)
set(SOURCE_GLOBS *.h *.hpp *.hh *.inl *.c *.cc *.cpp *.cxx)
# Header folders and library names of the window toolkit and the libraries under it.
set(TOOLKIT_HEADERS "^(wx|gtk|gdk|gdk-pixbuf|glib|gio|gobject|cairo|pango|X11|xcb|atk)(-[0-9.]+)?/|^(gtk|gdk|glib|cairo|pango)[a-z-]*\\.h$")
set(TOOLKIT_LIBRARIES "(wxWidgets|tolvane_use_wx|[a-z]_wx[ \t)]|[a-z]_wx$|PkgConfig::[A-Za-z0-9_]*(GTK|GDK|GLIB|GIO|CAIRO|PANGO|X11)|GTK[0-9]?_|GDK[0-9]?_|(^|[ \t(])(-l)?(gtk|gdk|glib|gio|gobject|cairo|pango|X11)[-0-9.]*([ \t)]|$))")

# The room of a path relative to the tree ("costdesk/<room>/..."), or "" when it is in none.
function(_room_of relative out)
  set(room "")
  if(relative MATCHES "^costdesk/([^/]+)/")
    list(FIND ROOMS "${CMAKE_MATCH_1}" index)
    if(index GREATER -1)
      set(room "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

# What an include line names, as a path relative to the tree: "costdesk/..." paths as written,
# quoted relative paths resolved against the including file's folder.
function(_included_path tree file name out)
  set(result "")
  if(name MATCHES "(^|/)(costdesk/.*)$")
    set(result "${CMAKE_MATCH_2}")
  elseif(name MATCHES "^\\.\\.?/")
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(absolute "${folder}/${name}" ABSOLUTE)
    file(RELATIVE_PATH result "${tree}" "${absolute}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Appends to the list named by out_var one line per breach found in the tree.
function(check_tree tree out_var)
  set(breaches "")
  get_filename_component(tree "${tree}" ABSOLUTE)

  set(globs "")
  foreach(room IN LISTS ROOMS)
    foreach(pattern IN LISTS SOURCE_GLOBS)
      list(APPEND globs "${tree}/costdesk/${room}/${pattern}")
    endforeach()
  endforeach()
  foreach(top IN LISTS OUTSIDE)
    foreach(pattern IN LISTS SOURCE_GLOBS)
      list(APPEND globs "${tree}/${top}/${pattern}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${globs})

  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${tree}" "${file}")
    _room_of("${relative}" room)
    if(room STREQUAL "" AND "/${relative}" MATCHES "/tests/")
      continue()
    endif()
    if(NOT room STREQUAL "")
      list(FIND ROOMS "${room}" level)
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(name "${CMAKE_MATCH_1}")
      if(room STREQUAL "model" AND name MATCHES "${TOOLKIT_HEADERS}")
        list(APPEND breaches "${relative}: includes ${name}, of the window toolkit, which the model may not")
        continue()
      endif()
      _included_path("${tree}" "${file}" "${name}" included)
      if(included STREQUAL "")
        continue()
      endif()
      if(room STREQUAL "")
        if(included MATCHES "^costdesk/")
          list(APPEND breaches "${relative}: includes ${name}, which code outside costdesk/ may not")
        endif()
        continue()
      endif()
      _room_of("${included}" target)
      if(target STREQUAL "")
        continue()
      endif()
      list(FIND ROOMS "${target}" targetLevel)
      if(targetLevel GREATER level)
        list(APPEND breaches "${relative}: includes ${name}, of room ${target} above ${room}")
      endif()
    endforeach()
  endforeach()

  # Build files: a room's name no library or folder of a room above it.
  foreach(room IN LISTS ROOMS)
    list(FIND ROOMS "${room}" level)
    file(GLOB_RECURSE lists LIST_DIRECTORIES false "${tree}/costdesk/${room}/CMakeLists.txt")
    foreach(file IN LISTS lists)
      file(RELATIVE_PATH relative "${tree}" "${file}")
      file(STRINGS "${file}" lines)
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "#.*$" "" code "${line}")
        if(room STREQUAL "model" AND code MATCHES "${TOOLKIT_LIBRARIES}")
          list(APPEND breaches "${relative}: names the window toolkit (${CMAKE_MATCH_1}), which the model may not")
        endif()
        string(REGEX MATCHALL "costdesk_[a-z]+(_wx|_test_support|_fuzz)?[ \t)]|costdesk_[a-z]+(_wx|_test_support|_fuzz)?$"
          names "${code}")
        foreach(found IN LISTS names)
          string(REGEX REPLACE "[ \t)]$" "" found "${found}")
          if(NOT found MATCHES "^costdesk_([a-z]+)(_wx|_test_support|_fuzz)?$")
            continue()
          endif()
          list(FIND ROOMS "${CMAKE_MATCH_1}" targetLevel)
          if(targetLevel GREATER level)
            list(APPEND breaches "${relative}: names ${found}, of room ${CMAKE_MATCH_1} above ${room}")
          endif()
        endforeach()
        string(REGEX MATCHALL "costdesk/[a-z]+/" paths "${code}")
        foreach(found IN LISTS paths)
          _room_of("${found}" target)
          list(FIND ROOMS "${target}" targetLevel)
          if(NOT target STREQUAL "" AND targetLevel GREATER level)
            list(APPEND breaches "${relative}: names ${found}, of room ${target} above ${room}")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()

  set(${out_var} "${breaches}" PARENT_SCOPE)
endfunction()

if(DEFINED SELF_TEST_DIR)
  # One small tree: a clean file in every room, then each kind of breach, each found by name.
  set(tree "${SELF_TEST_DIR}/tree")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/costdesk/app/App.cpp" "#include \"costdesk/estimate/Estimate.h\"\n#include \"costdesk/model/M.h\"\n")
  file(WRITE "${tree}/costdesk/estimate/Estimate.h" "#include \"costdesk/costbook/Book.h\"\n")
  file(WRITE "${tree}/costdesk/costbook/Book.h" "#include \"../paragraphs/Doc.h\"\n#include <vector>\n")
  file(WRITE "${tree}/costdesk/paragraphs/Doc.h" "#include \"costdesk/ui/Dib.h\"\n#include \"libs/x/y.h\"\n")
  file(WRITE "${tree}/costdesk/paragraphs/CMakeLists.txt" "target_link_libraries(costdesk_paragraphs PUBLIC costdesk_ui)\n")
  file(WRITE "${tree}/costdesk/ui/Dib.h" "#include \"costdesk/model/M.h\"\n")
  file(WRITE "${tree}/plugins/p/tests/t.cpp" "#include \"costdesk/ui/tests/Support.h\"\n")
  check_tree("${tree}" clean)
  if(clean)
    list(JOIN clean "\n  " text)
    message(FATAL_ERROR "A clean tree was reported:\n  ${text}")
  endif()

  set(plants
    "costdesk/paragraphs/View.cpp|#include \"costdesk/costbook/CostBookDoc.h\"\n|room costbook above paragraphs"
    "costdesk/paragraphs/tests/view_tests.cpp|#include \"costdesk/estimate/tests/Support.h\"\n|room estimate above paragraphs"
    "costdesk/costbook/Frame.h|#  include <costdesk/app/AppSettings.h>\n|room app above costbook"
    "costdesk/model/Cost.cpp|#include \"../ui/Dib.h\"\n|room ui above model"
    "costdesk/model/Graphics.h|#include <wx/dc.h>\n|includes wx/dc.h, of the window toolkit"
    "costdesk/model/tests/text_tests.cpp|#  include <wx/string.h>\n|includes wx/string.h, of the window toolkit"
    "costdesk/model/Paint.cpp|#include <gtk/gtk.h>\n|includes gtk/gtk.h, of the window toolkit"
    "costdesk/model/Pixels.h|#include <gdk/gdk.h>\n|includes gdk/gdk.h, of the window toolkit"
    "costdesk/model/Pixbuf.cpp|#include <gdk-pixbuf/gdk-pixbuf.h>\n|includes gdk-pixbuf/gdk-pixbuf.h, of the window toolkit"
    "costdesk/model/Events.cpp|#include <glib.h>\n|includes glib.h, of the window toolkit"
    "costdesk/model/Draw.cpp|#include <cairo.h>\n|includes cairo.h, of the window toolkit"
    "costdesk/model/tests/CMakeLists.txt|target_link_libraries(t PRIVATE PkgConfig::GTK3)\n|names the window toolkit"
    "costdesk/model/CMakeLists.txt|target_include_directories(costdesk_model PRIVATE \${GTK3_INCLUDE_DIRS})\n|names the window toolkit"
    "costdesk/model/CMakeLists.txt|target_link_libraries(costdesk_model PRIVATE gdk-3)\n|names the window toolkit"
    "costdesk/model/CMakeLists.txt|target_link_libraries(costdesk_model PUBLIC platform_ui_wx)\n|names the window toolkit"
    "costdesk/model/tests/CMakeLists.txt|target_link_libraries(t PRIVATE \${wxWidgets_LIBRARIES})\n|names the window toolkit"
    "costdesk/ui/CMakeLists.txt|target_link_libraries(costdesk_ui_wx PUBLIC costdesk_paragraphs_wx)\n|names costdesk_paragraphs_wx"
    "costdesk/costbook/tests/CMakeLists.txt|tolvane_test(t LIBS costdesk_estimate)\n|names costdesk_estimate"
    "costdesk/ui/tests/CMakeLists.txt|tolvane_test(t SOURCES \${S}/costdesk/app/tests/main.cpp)\n|names costdesk/app/"
    "libs/bookindex/Index.cpp|#include \"costdesk/model/Units.h\"\n|code outside costdesk/"
    "jobcost/qlt/Main.cpp|#include \"costdesk/ui/Dib.h\"\n|code outside costdesk/")
  foreach(plant IN LISTS plants)
    string(REPLACE "|" ";" parts "${plant}")
    list(GET parts 0 path)
    list(GET parts 1 content)
    list(GET parts 2 expected)
    string(REPLACE "\\n" "\n" content "${content}")
    string(REPLACE "\\\"" "\"" content "${content}")
    set(backup "")
    if(EXISTS "${tree}/${path}")
      file(READ "${tree}/${path}" backup)
    endif()
    file(WRITE "${tree}/${path}" "${backup}${content}")
    check_tree("${tree}" found)
    if(NOT found MATCHES "${path}: [^;]*${expected}")
      message(FATAL_ERROR "Not reported: ${path} (${expected}); reported: ${found}")
    endif()
    if(backup STREQUAL "")
      file(REMOVE "${tree}/${path}")
    else()
      file(WRITE "${tree}/${path}" "${backup}")
    endif()
  endforeach()
  message(STATUS "Every planted breach was reported")
  return()
endif()

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "Give -DSOURCE_DIR=<tree> or -DSELF_TEST_DIR=<scratch folder>")
endif()
check_tree("${SOURCE_DIR}" breaches)
if(breaches)
  list(LENGTH breaches count)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "${count} include(s) or link(s) point up the rooms or into costdesk/:\n  ${text}")
endif()
message(STATUS "Rooms include only rooms below them; nothing outside costdesk/ includes it")
