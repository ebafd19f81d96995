# Configures the project of subproject/ once per row: the options it passes
# to Quorvane, and the programs those must bring along (the library always,
# the tests never).
set(rows
  "none|none"
  "-DQUORVANE_FILES=ON -DQUORVANE_HELPER=ON|files helper")
file(REMOVE_RECURSE ${WORK})
set(n 0)
foreach(row ${rows})
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 options)
  list(GET parts 1 expect)
  separate_arguments(options)
  string(REPLACE " " ";" expect "${expect}")
  if(options STREQUAL "none")
    set(options)
  endif()
  math(EXPR n "${n} + 1")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CASES} -B ${WORK}/${n} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
            -DQUORVANE_SOURCE=${QUORVANE_SOURCE} "-DEXPECT=${expect}" ${options}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    if(NOT options)
      set(options "no options")
    endif()
    message(FATAL_ERROR "with ${options} (expecting the library and ${expect}):\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
