# Runs Bison on a grammar and fails when its conflict counts differ from the
# grammar's comment lines "/* %expect N */" and "/* %expect-rr N */".
# -D BISON=<exe> -D GRAMMAR=<.y> -D OUTPUT=<.cpp> -D HEADER=<.hpp>

# out := the number that the regular expression's group catches in text, else 0.
function(first_count out text regex)
  set(n 0)
  if(text MATCHES "${regex}")
    set(n ${CMAKE_MATCH_1})
  endif()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

file(READ ${GRAMMAR} grammar)
first_count(want_sr "${grammar}" "/\\* %expect ([0-9]+) \\*/")
first_count(want_rr "${grammar}" "/\\* %expect-rr ([0-9]+) \\*/")
execute_process(COMMAND ${BISON} -Wall --defines=${HEADER} -o ${OUTPUT} ${GRAMMAR}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bison failed:\n${err}")
endif()
first_count(got_sr "${err}" "([0-9]+) shift/reduce conflict")
first_count(got_rr "${err}" "([0-9]+) reduce/reduce conflict")
if(NOT got_sr EQUAL want_sr OR NOT got_rr EQUAL want_rr)
  file(REMOVE ${OUTPUT} ${HEADER})
  message(FATAL_ERROR "${GRAMMAR}: ${got_sr} shift/reduce and ${got_rr} reduce/reduce conflicts, "
                      "expected ${want_sr} and ${want_rr}:\n${err}")
endif()
# Any other warning fails the build too.
string(REGEX REPLACE "[^\n]*(conflicts|counterexamples)[^\n]*\n?" "" rest "${err}")
if(NOT rest STREQUAL "")
  file(REMOVE ${OUTPUT} ${HEADER})
  message(FATAL_ERROR "bison warnings:\n${rest}")
endif()
