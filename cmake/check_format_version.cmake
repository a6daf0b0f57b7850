# scripts/check-format with a clang-format of another major version: skipped (status 77) with
# a line that names the version it expects, never a failure.
# Run as: cmake -DSOURCE=<source folder> -DWORK=<scratch folder> -P check_format_version.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/clang-format-15"
     "#!/bin/sh\necho 'Debian clang-format version 15.0.6'\nexit 1\n")
file(CHMOD "${WORK}/clang-format-15" PERMISSIONS OWNER_READ OWNER_EXECUTE OWNER_WRITE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env CLANG_FORMAT=${WORK}/clang-format-15
          ${SOURCE}/scripts/check-format
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${WORK}")
if(NOT status EQUAL 77 OR NOT out MATCHES "version 15; it expects clang-format 14")
  message(FATAL_ERROR "clang-format 15: status ${status}, output:\n${out}")
endif()
message(STATUS "format check with clang-format 15: ${out}")
