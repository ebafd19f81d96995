# The wire model is generated from the .schema files by tools/wiregen.
set(QUORVANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

function(quorvane_generate out_var)
  set(outputs)
  foreach(s ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
    string(REGEX REPLACE "\\.schema$" "" base ${rel})
    list(APPEND outputs ${QUORVANE_GENERATED_DIR}/${base}.hpp ${QUORVANE_GENERATED_DIR}/${base}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/wiregen/wiregen.py
            --root ${PROJECT_SOURCE_DIR} --out ${QUORVANE_GENERATED_DIR} ${ARGN}
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/tools/wiregen/wiregen.py
    COMMENT "Generating the wire model"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
