# The layering checks catch an upward arrow however it is written: plants forbidden includes
# and links into a copy of the source folder and expects each to be named, and the allowed
# ones among them not to be.
# Run as: cmake -DSOURCE=<source folder> -DWORK=<scratch folder> -DGENERATOR=<generator> -P ...
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(copy ${WORK}/source)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${copy}")
# Everything a configuration without tests reads: no build trees, tests, benchmarks, fuzzers.
file(GLOB children LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(child IN LISTS children)
  if(NOT child MATCHES "^(\\.|tests$|bench$|fuzz$)" AND NOT EXISTS "${SOURCE}/${child}/CMakeCache.txt")
    file(COPY "${SOURCE}/${child}" DESTINATION "${copy}")
  endif()
endforeach()

set(failures "")
# Splits a case "A|B|C" into the variables named by the further arguments.
function(unpack case)
  string(REPLACE "|" ";" fields "${case}")
  set(index 0)
  foreach(name IN LISTS ARGN)
    list(GET fields ${index} value)
    string(REPLACE "\\n" "\n" value "${value}")
    set(${name} "${value}" PARENT_SCOPE)
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Expects the output to hold (or, with "not", to lack) a text.
function(expect output mode text what)
  string(FIND "${output}" "${text}" at)
  if(mode STREQUAL "has" AND at EQUAL -1)
    set(failures "${failures}\n  not caught: ${what}" PARENT_SCOPE)
  elseif(mode STREQUAL "not" AND NOT at EQUAL -1)
    set(failures "${failures}\n  wrongly refused: ${what}" PARENT_SCOPE)
  endif()
endfunction()

# Includes: FILE, its line, whether the check must refuse it.
set(includes
  "decode/planted_parent.cpp|#include \"../score/scorefile.h\"|has"
  "decode/planted_angle.cpp|#include <score/scorefile.h>|has"
  "decode/planted_root.cpp|  #  include \"score/scorefile.h\"|has"
  "decode/deeper/planted_two_up.cpp|#include \"../../score/scorefile.h\"|has"
  "decode/planted_missing.cpp|#include <brimlet/not_written_yet.h>|has"
  "news/planted_tests.cpp|#include \"../tests/support/tempdir.h\"|has"
  "tests/news/planted_test.cpp|#include \"../../score/scorefile.h\"|has"
  "tests/stray/planted_row.cpp|#include <string>|has"
  "score/planted_down.cpp|#include \"../news/asciitext.h\"|not"
  "decode/planted_system.cpp|#include <string>|not"
  "decode/planted_beside.cpp|#include \"codepage.h\"|not"
  "tests/news/planted_support.cpp|#include \"../support/tempdir.h\"|not")
foreach(case IN LISTS includes)
  unpack("${case}" file line)
  file(WRITE "${copy}/${file}" "${line}\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${copy} -P ${copy}/cmake/check_layers.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  string(APPEND failures "\n  the include check passed with planted includes")
endif()
foreach(case IN LISTS includes)
  unpack("${case}" file line mode)
  expect("${out}" ${mode} "${file}:" "${file}: ${line}")
  file(REMOVE "${copy}/${file}")
endforeach()

# Links, sources and include folders: the folder whose CMakeLists.txt gets the lines (. for
# the top one, read to its end before the check), the lines, the text expected.
set(targets
  "decode|target_link_libraries(decode PRIVATE score)|target decode (decode/) links score"
  "news|target_link_libraries(news PRIVATE $<$<BOOL:1>:brimlet::alias>)|target news (news/) links brimlet::alias"
  "brimlet|add_library(brimlet::alias ALIAS brimlet)|-"
  ".|add_library(hidden_in_root INTERFACE)\ntarget_link_libraries(hidden_in_root INTERFACE appcore)|-"
  "server|target_link_libraries(server PUBLIC hidden_in_root)|target server (server/) links appcore"
  "score|target_sources(score PRIVATE ../brimlet/spool.cpp)|target score (score/) compiles brimlet/spool.cpp"
  "viewer/core|target_include_directories(viewercore PRIVATE ../../app)|target viewercore (viewer/core/) includes from the folder app/"
  "news|add_subdirectory(../newlib newlib)|target newlib in newlib/"
  "score|target_link_libraries(score PRIVATE news decode)|-")
file(WRITE "${copy}/newlib/CMakeLists.txt" "add_library(newlib INTERFACE)\n")
foreach(case IN LISTS targets)
  unpack("${case}" folder lines)
  file(APPEND "${copy}/${folder}/CMakeLists.txt" "${lines}\n")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${copy}" -B "${WORK}/build" -G "${GENERATOR}"
          -DBRIMLET_TESTS=OFF -DBRIMLET_INSTALL=OFF -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  string(APPEND failures "\n  configuring passed with planted links")
endif()
foreach(case IN LISTS targets)
  unpack("${case}" folder lines text)
  if(NOT text STREQUAL "-")
    expect("${out}" has "${text}" "${text}")
  endif()
endforeach()
expect("${out}" not "target score (score/) links news" "score links news")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "The layering checks missed planted faults:${failures}\n\nTheir output:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "layering.planted: every planted upward arrow refused, the allowed ones passed")
