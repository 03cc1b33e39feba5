# Runs a generator into ACTUAL and fails unless the result equals the committed EXPECTED file.
execute_process(COMMAND "${TOOL}" "${ACTUAL}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXPECTED}" "${ACTUAL}" RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "${EXPECTED} is out of date: regenerate it with ${TOOL} ${EXPECTED}")
endif()
