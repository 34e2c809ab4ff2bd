# The demo program and its disc: guest/demo compiled into SLUS_000.01, its data files made by
# tools/demo-assets, and the disc as an ISO, a raw Mode 2 BIN with its cue, and a CHD.
#
#   target demo_config -> ${FENWARP_DEMO_DIR}/game.toml (guest/demo/game.toml and the widescreen
#                         table of game_widescreen.toml.in with this link's addresses)
#   target demo_disc (ALL) -> ${FENWARP_DEMO_DIR}/demo.iso, demo.bin, demo.cue, demo.chd,
#                             disc/SLUS_000.01, demo.elf, demo.seeds (every function symbol, for
#                             the game unit), demo_state.txt
#   global properties FENWARP_DEMO_DIR, FENWARP_DEMO_EXE, FENWARP_DEMO_ELF, FENWARP_DEMO_SEEDS,
#   FENWARP_DEMO_STATE_ADDR and FENWARP_DEMO_STATE_SIZE (the state block that
#   --dump-state-digest hashes; fixed by guest/demo/demo.ld).
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/FenwarpGuest.cmake)

find_program(FENWARP_MIPS_NM_DEMO mipsel-linux-gnu-nm REQUIRED)
find_program(FENWARP_GENISOIMAGE genisoimage REQUIRED)
find_program(FENWARP_CHDMAN chdman REQUIRED)

set(demo_src ${PROJECT_SOURCE_DIR}/guest/demo)
set(demo_dir ${PROJECT_BINARY_DIR}/demo)
set(demo_assets ${PROJECT_SOURCE_DIR}/tools/demo-assets/demo_assets.py)
file(MAKE_DIRECTORY ${demo_dir} ${demo_dir}/disc)

# The program's flags are the ROM code's (the code generator's rules are the same for the game
# unit); loops must not turn into library calls the demo does not have.
set(demo_flags ${FENWARP_GUEST_FLAGS} -fno-tree-loop-distribute-patterns -I${demo_dir})

add_custom_command(OUTPUT ${demo_dir}/PICTURE.MDC ${demo_dir}/SAMPLE.VAG ${demo_dir}/disc/TEXTURE.BIN
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} picture ${demo_dir}/PICTURE.MDC
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} sample ${demo_dir}/SAMPLE.VAG
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} texture ${demo_dir}/disc/TEXTURE.BIN
    DEPENDS ${demo_assets}
    COMMENT "Demo: picture, sample and texture"
    VERBATIM)

set(demo_objs)
foreach(stem crt0.S demo_bios.S demo_assets.S demo_main.c demo_gpu.c demo_spu.c demo_sio.c demo_card.c
        demo_mdec.c demo_math.c)
    set(obj ${demo_dir}/${stem}.o)
    set(extra_deps)
    if(stem STREQUAL "demo_assets.S")
        set(extra_deps ${demo_dir}/PICTURE.MDC ${demo_dir}/SAMPLE.VAG)
    endif()
    add_custom_command(OUTPUT ${obj}
        COMMAND ${FENWARP_MIPS_GCC} ${demo_flags} -MD -MF ${obj}.d -c ${demo_src}/${stem} -o ${obj}
        DEPENDS ${demo_src}/${stem} ${extra_deps}
        DEPFILE ${obj}.d
        WORKING_DIRECTORY ${demo_dir}
        COMMENT "Demo: compiling ${stem}"
        VERBATIM)
    list(APPEND demo_objs ${obj})
endforeach()

set(demo_elf ${demo_dir}/demo.elf)
set(demo_exe ${demo_dir}/disc/SLUS_000.01)
set(demo_seeds ${demo_dir}/demo.seeds)
add_custom_command(OUTPUT ${demo_elf} ${demo_exe} ${demo_dir}/demo_state.txt ${demo_seeds}
    COMMAND ${FENWARP_MIPS_GCC} ${demo_flags} -T ${demo_src}/demo.ld -static -no-pie
            -Wl,--no-warn-rwx-segments -Wl,--build-id=none ${demo_objs} -o ${demo_elf}
    COMMAND ${FENWARP_MIPS_OBJCOPY} -O binary -j .text -j .rodata -j .data ${demo_elf}
            ${demo_dir}/demo.raw
    COMMAND ${FENWARP_MIPS_NM_DEMO} ${demo_elf} > ${demo_dir}/demo.syms
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} exe ${demo_dir}/demo.raw ${demo_dir}/demo.syms
            ${demo_exe} ${demo_dir}/demo_state.txt --seeds ${demo_seeds}
    DEPENDS ${demo_objs} ${demo_src}/demo.ld ${demo_assets}
    COMMENT "Demo: linking SLUS_000.01"
    VERBATIM)

# The demo's game.toml: the base file with the widescreen table appended, whose code and data
# addresses come from this link output.
set(demo_config ${demo_dir}/game.toml)
add_custom_command(OUTPUT ${demo_config}
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} config ${demo_src}/game.toml
            ${demo_src}/game_widescreen.toml.in ${demo_dir}/demo.syms ${demo_config}
    DEPENDS ${demo_src}/game.toml ${demo_src}/game_widescreen.toml.in ${demo_elf} ${demo_assets}
    COMMENT "Demo: game.toml with the addresses of this build"
    VERBATIM)
add_custom_target(demo_config DEPENDS ${demo_config})

set(demo_iso ${demo_dir}/demo.iso)
set(demo_bin ${demo_dir}/demo.bin)
set(demo_cue ${demo_dir}/demo.cue)
set(demo_chd ${demo_dir}/demo.chd)
file(WRITE ${demo_dir}/demo.cue.in
    "FILE \"demo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n")
add_custom_command(OUTPUT ${demo_iso} ${demo_bin} ${demo_cue} ${demo_chd}
    COMMAND ${CMAKE_COMMAND} -E copy ${demo_src}/SYSTEM.CNF ${demo_dir}/disc/SYSTEM.CNF
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} stamp ${demo_dir}/disc
    COMMAND ${FENWARP_GENISOIMAGE} -quiet -V FENWARP_DEMO -sysid PLAYSTATION -o ${demo_iso}
            ${demo_dir}/disc
    COMMAND ${Python3_EXECUTABLE} -B ${demo_assets} iso-dates ${demo_iso}
    COMMAND demo-disc-bin ${demo_iso} ${demo_bin}
    COMMAND ${CMAKE_COMMAND} -E copy ${demo_dir}/demo.cue.in ${demo_cue}
    COMMAND ${FENWARP_CHDMAN} createcd -f -i ${demo_cue} -o ${demo_chd} > /dev/null
    DEPENDS ${demo_exe} ${demo_dir}/disc/TEXTURE.BIN ${demo_src}/SYSTEM.CNF demo-disc-bin
            ${demo_assets}
    WORKING_DIRECTORY ${demo_dir}
    COMMENT "Demo: disc images (ISO, BIN/cue, CHD)"
    VERBATIM)
add_custom_target(demo_disc ALL DEPENDS ${demo_iso} ${demo_bin} ${demo_cue} ${demo_chd})

set_property(GLOBAL PROPERTY FENWARP_DEMO_DIR ${demo_dir})
set_property(GLOBAL PROPERTY FENWARP_DEMO_EXE ${demo_exe})
set_property(GLOBAL PROPERTY FENWARP_DEMO_ELF ${demo_elf})
set_property(GLOBAL PROPERTY FENWARP_DEMO_SEEDS ${demo_seeds})
set_property(GLOBAL PROPERTY FENWARP_DEMO_CONFIG ${demo_config})
set_property(GLOBAL PROPERTY FENWARP_DEMO_STATE_ADDR 0x800F0000)
set_property(GLOBAL PROPERTY FENWARP_DEMO_STATE_SIZE 256)
