# Configures and builds the fuzz tree with clang, and makes the run folders the fuzzers write into.
# Usage: cmake -DSOURCE=<tests/fuzz> -DBUILD=<dir> -DGENERATOR=<generator> -P build_fuzzers.cmake
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CLANGXX}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the fuzzers failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the fuzzers failed")
endif()
foreach(name packet_stream manual_command)
  file(MAKE_DIRECTORY ${BUILD}/run/${name}/corpus)
endforeach()
