# The wire model is generated from the .schema files by tools/wiregen.
set(QUORVANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# out_var names the model's files; out_var_traced names the schema-tracing
# routines of the same schemas, which only the live floor and above compile.
function(quorvane_generate out_var)
  set(outputs)
  set(traced_outputs)
  foreach(s ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
    string(REGEX REPLACE "\\.schema$" "" base ${rel})
    list(APPEND outputs ${QUORVANE_GENERATED_DIR}/${base}.hpp ${QUORVANE_GENERATED_DIR}/${base}.cpp)
    # The schema-tracing routines of the same file, which the live floor compiles.
    if(base MATCHES "^QuorvaneKit/(.*)$")
      set(traced QuorvaneKit/Live/Traced/${CMAKE_MATCH_1})
    else()
      set(traced Traced/${base})
    endif()
    list(APPEND traced_outputs ${QUORVANE_GENERATED_DIR}/${traced}.hpp ${QUORVANE_GENERATED_DIR}/${traced}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs} ${traced_outputs}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/wiregen/wiregen.py
            --traced --root ${PROJECT_SOURCE_DIR} --out ${QUORVANE_GENERATED_DIR} ${ARGN}
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/tools/wiregen/wiregen.py
    COMMENT "Generating the wire model"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
  set(${out_var}_traced ${traced_outputs} PARENT_SCOPE)
endfunction()
