# Fails unless the dynamic symbol table of LIBRARY defines exactly the names
# of EXPECTED (comma-separated, sorted).
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
if(NOT names STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "${LIBRARY} exports: ${names}")
endif()
message(STATUS "exports: ${names}")
