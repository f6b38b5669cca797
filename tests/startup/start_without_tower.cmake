# A console whose tower is missing ends at once with status 1 and names the device; it must not wait for a window.
execute_process(COMMAND ${PROGRAM} --tower /nonexistent/tower RESULT_VARIABLE status ERROR_VARIABLE err
  OUTPUT_VARIABLE out TIMEOUT 10)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1 (stderr: ${err})")
endif()
if(NOT err MATCHES "File not found: /nonexistent/tower")
  message(FATAL_ERROR "stderr does not name the failure and the device: ${err}")
endif()
# Traffic the reference robots cannot follow is taken, with one line each saying what the robots will do.
execute_process(COMMAND ${PROGRAM} --tower /nonexistent/tower --pair-spacing 0 --refresh 5000 RESULT_VARIABLE status
  ERROR_VARIABLE err TIMEOUT 10)
# (Counted by their openings: a whole line would be split at its semicolons as a list.)
string(REGEX MATCHALL "--pair-spacing 0: pairs closer than 200 ms" spacing "${err}")
string(REGEX MATCHALL "--refresh 5000: more than 1000 ms between refreshes" refresh "${err}")
list(LENGTH spacing spacing_lines)
list(LENGTH refresh refresh_lines)
if(NOT status EQUAL 1 OR NOT spacing_lines EQUAL 1 OR NOT refresh_lines EQUAL 1 OR NOT err MATCHES "miss commands"
   OR NOT err MATCHES "dead-man" OR NOT err MATCHES "File not found: /nonexistent/tower")
  message(FATAL_ERROR "traffic warnings: status ${status}, stderr ${err}")
endif()
execute_process(COMMAND ${PROGRAM} --no-such-option RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 10)
if(NOT status EQUAL 2 OR NOT err MATCHES "usage: vellacorde")
  message(FATAL_ERROR "unknown option: status ${status}, stderr ${err}")
endif()
execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE out TIMEOUT 10)
if(NOT status EQUAL 0 OR NOT out MATCHES "3\\.2\\.4\\.38")
  message(FATAL_ERROR "--version: status ${status}, output ${out}")
endif()
