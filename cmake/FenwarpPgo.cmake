# Profile-guided build of the emulated machine, trained on movie playback.
#
# The generator's `rebuild` drives it: FENWARP_PGO=generate builds an instrumented program that
# writes its profile into FENWARP_PGO_DIR, a training run plays the disc, and FENWARP_PGO=use
# builds again with that profile. Only the console library, the BIOS units and the program's
# own sources (its game unit) take part: that is where movie playback spends its time, and the
# rest of the build keeps its usual flags (and its compiler cache entries).
set(FENWARP_PGO "" CACHE STRING "Profile-guided build: empty (off), generate or use")
set_property(CACHE FENWARP_PGO PROPERTY STRINGS "" generate use)
set(FENWARP_PGO_DIR "${CMAKE_BINARY_DIR}/pgo-profile" CACHE PATH
    "Folder of the profile the instrumented program writes and the optimised build reads")
if(FENWARP_PGO AND NOT FENWARP_PGO MATCHES "^(generate|use)$")
    message(FATAL_ERROR "FENWARP_PGO must be empty, generate or use (got '${FENWARP_PGO}')")
endif()

# Gives TARGET the profile flags of the chosen mode; INTERFACE also hands the instrumented
# build's runtime library to everything that links TARGET.
function(fenwarp_pgo_target target)
    if(FENWARP_PGO STREQUAL "generate")
        # The program's threads (render, present, audio) update the counters concurrently.
        target_compile_options(${target} PRIVATE
            -fprofile-generate=${FENWARP_PGO_DIR} -fprofile-update=prefer-atomic)
        target_link_options(${target} INTERFACE -fprofile-generate=${FENWARP_PGO_DIR})
    elseif(FENWARP_PGO STREQUAL "use")
        # Code the training run never reached keeps its normal optimisation; a profile older
        # than an edited source is reported, not fatal.
        target_compile_options(${target} PRIVATE
            -fprofile-use=${FENWARP_PGO_DIR} -fprofile-partial-training -Wno-missing-profile
            -Wno-error=coverage-mismatch)
    endif()
endfunction()
