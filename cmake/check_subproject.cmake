# Configures the project as a subproject of cmake/subproject and builds its library "news".
# Run as: cmake -DSOURCE=<source folder> -DWORK=<scratch folder> -DGENERATOR=<generator> -P ...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}/cmake/subproject" -B "${WORK}" -G "${GENERATOR}"
          -DBRIMLET_SOURCE=${SOURCE} -DBRIMLET_TESTS=ON -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring as a subproject failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}" --target news RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the library news as a subproject failed")
endif()
file(REMOVE_RECURSE "${WORK}")
