# Programs built on the start-up library: the compiled-in guest code and the build identity.
#
#   fenwarp_program_identity(EXECUTABLE INPUTS generated.cpp...)
#       -> a generated file defining fenwarp_build_identity() for EXECUTABLE: the SHA-256 of the
#          given generated guest-code files (BIOS units and the game unit) one after the other.
#   fenwarp_bios_unit_sources(VAR unit...)
#       -> the generated sources of the given BIOS units.
include_guard(GLOBAL)

function(fenwarp_program_identity exe)
    cmake_parse_arguments(A "" "" "INPUTS" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_identity.cpp)
    string(REPLACE ";" "\\;" inputs "${A_INPUTS}")
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DINPUTS=${inputs}
                -P ${PROJECT_SOURCE_DIR}/cmake/FenwarpIdentity.cmake
        DEPENDS ${A_INPUTS} ${PROJECT_SOURCE_DIR}/cmake/FenwarpIdentity.cmake
        COMMENT "Build identity of ${exe}"
        VERBATIM)
    target_sources(${exe} PRIVATE ${out})
endfunction()

function(fenwarp_bios_unit_sources var)
    set(all)
    foreach(unit ${ARGN})
        get_target_property(sources ${unit} SOURCES)
        list(APPEND all ${sources})
    endforeach()
    set(${var} ${all} PARENT_SCOPE)
endfunction()
