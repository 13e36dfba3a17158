# Fails when an entry of the slow unit tests' list (SLOW_UNIT_TESTS in the
# top CMakeLists.txt) names no test of unit_tests. A test renamed without
# its entry would otherwise fall silently into the fast set, and the stale
# entry would stay behind. Each entry is matched by GoogleTest itself, as
# the test discovery matches it.
#
#   cmake -DUNIT_TESTS=build/unit_tests -DPATTERNS="A.*:B.C" -P slow_tests_exist.cmake
if(NOT UNIT_TESTS OR NOT PATTERNS)
  message(FATAL_ERROR "usage: cmake -DUNIT_TESTS=PROGRAM -DPATTERNS=PATTERN:PATTERN… -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
string(REPLACE ":" ";" PATTERN_LIST "${PATTERNS}")
set(UNMATCHED "")
foreach(PATTERN IN LISTS PATTERN_LIST)
  execute_process(COMMAND ${UNIT_TESTS} --gtest_list_tests --gtest_filter=${PATTERN}
                  OUTPUT_VARIABLE LISTED RESULT_VARIABLE RESULT)
  if(NOT RESULT EQUAL 0)
    message(FATAL_ERROR "${UNIT_TESTS} --gtest_list_tests failed (${RESULT})")
  endif()
  # A listed test stands indented under its suite's line.
  if(NOT LISTED MATCHES "\n  [^ \n]")
    list(APPEND UNMATCHED "${PATTERN}")
  endif()
endforeach()
if(UNMATCHED)
  list(JOIN UNMATCHED "\n  " UNMATCHED_LINES)
  message(FATAL_ERROR "SLOW_UNIT_TESTS names tests that do not exist:\n  ${UNMATCHED_LINES}")
endif()
list(LENGTH PATTERN_LIST COUNT)
message(STATUS "all ${COUNT} entries of SLOW_UNIT_TESTS name tests")
