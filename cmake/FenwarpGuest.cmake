# Guest code: our own MIPS sources built into ROM images with Debian's mipsel cross compiler, each
# image translated by tools/codegen into a BIOS unit (a static library of generated C++), and the
# per-executable list of the BIOS units linked in.
#
#   fenwarp_guest_rom(NAME SOURCES a.S b.c [DEFINES X=1 ...] ID IMAGE_ID [PROFILE_EXTRA x.toml]
#                     [LINKER_SCRIPT x.ld])
#       -> ${CMAKE_CURRENT_BINARY_DIR}/NAME/NAME.bin (512 KiB), NAME.elf, NAME.toml (profile, with
#          x.toml appended: copies and vector tables), NAME.seeds (every function symbol); linked
#          with guest/rom.ld unless LINKER_SCRIPT names another layout; sets
#          NAME_ROM_IMAGE, NAME_ROM_PROFILE and NAME_ROM_SEEDS in the caller's scope.
#   fenwarp_bios_unit(LIBRARY PREFIX prefix PROFILE NAME.toml IMAGE NAME.bin SEEDS NAME.seeds
#                     [SHARDS n])
#       -> static library LIBRARY compiled from the generated unit PREFIX_bios.cpp (and, with
#          n > 1 shards, PREFIX_bios_0.cpp .. so that a large BIOS compiles in parallel).
#   fenwarp_link_bios_units(EXECUTABLE LIBRARY ...)
#       -> links the units and generates the executable's psx_bios_builtin_registry.

find_program(FENWARP_MIPS_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(FENWARP_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)

set(FENWARP_CODEGEN ${PROJECT_SOURCE_DIR}/tools/codegen/fenwarp_codegen.py)
file(GLOB FENWARP_CODEGEN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/codegen/*.py)
set(FENWARP_GUEST_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/guest/rom.ld)

# R3000A: MIPS I, no PIC, PIE or abicalls, no FPU (sign-extended 64-bit addresses for objcopy); ROM code has no jump tables because every address
# that can be dispatched in ROM needs generated code, and a table's targets are not seeds.
set(FENWARP_GUEST_FLAGS
    -march=r3000 -mabi=32 -EL -mno-abicalls -fno-pic -fno-pie -msoft-float -fno-jump-tables -G0
    -O2 -ffreestanding -fno-builtin -nostdlib -Wall -Wextra -Werror)

# The compile and link steps shared by ROM images and executables: every source of NAME compiled
# into ${CMAKE_CURRENT_BINARY_DIR}/NAME/, linked into ELF with LINKER_SCRIPT, and ELF's loadable
# bytes copied into BINARY (objcopy with the OBJCOPY options; WHAT names the result in the log).
function(fenwarp_guest_link name)
    cmake_parse_arguments(A "" "LINKER_SCRIPT;ELF;BINARY;WHAT" "SOURCES;DEFINES;OBJCOPY;DEPENDS"
        ${ARGN})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(defs)
    foreach(d ${A_DEFINES})
        list(APPEND defs -D${d})
    endforeach()
    set(objs)
    foreach(src ${A_SOURCES})
        get_filename_component(src ${src} ABSOLUTE)
        get_filename_component(stem ${src} NAME)
        set(obj ${dir}/${stem}.o)
        add_custom_command(OUTPUT ${obj}
            COMMAND ${FENWARP_MIPS_GCC} ${FENWARP_GUEST_FLAGS} ${defs} -MD -MF ${obj}.d
                    -c ${src} -o ${obj}
            DEPENDS ${src} ${A_DEPENDS}
            DEPFILE ${obj}.d
            COMMENT "Guest ${name}: compiling ${stem}"
            VERBATIM)
        list(APPEND objs ${obj})
    endforeach()
    add_custom_command(OUTPUT ${A_ELF} ${A_BINARY}
        COMMAND ${FENWARP_MIPS_GCC} ${FENWARP_GUEST_FLAGS} -T ${A_LINKER_SCRIPT}
                -static -no-pie -Wl,--no-warn-rwx-segments -Wl,--build-id=none ${objs} -o ${A_ELF}
        COMMAND ${FENWARP_MIPS_OBJCOPY} -O binary ${A_OBJCOPY} ${A_ELF} ${A_BINARY}
        DEPENDS ${objs} ${A_LINKER_SCRIPT}
        COMMENT "Guest ${name}: linking ${A_WHAT}"
        VERBATIM)
endfunction()

function(fenwarp_guest_rom name)
    cmake_parse_arguments(A "" "ID;PROFILE_EXTRA;LINKER_SCRIPT" "SOURCES;DEFINES" ${ARGN})
    if(NOT A_ID)
        message(FATAL_ERROR "fenwarp_guest_rom(${name}): ID is required")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(MAKE_DIRECTORY ${dir})
    set(ld ${FENWARP_GUEST_LINKER_SCRIPT})
    if(A_LINKER_SCRIPT)
        get_filename_component(ld ${A_LINKER_SCRIPT} ABSOLUTE)
    endif()
    set(elf ${dir}/${name}.elf)
    set(bin ${dir}/${name}.bin)
    set(toml ${dir}/${name}.toml)
    set(seeds ${dir}/${name}.seeds)
    fenwarp_guest_link(${name} SOURCES ${A_SOURCES} DEFINES ${A_DEFINES} LINKER_SCRIPT ${ld}
        ELF ${elf} BINARY ${bin} OBJCOPY --gap-fill 0 --pad-to 0xFFFFFFFFBFC80000
        WHAT "the ROM image")
    set(extra)
    if(A_PROFILE_EXTRA)
        get_filename_component(A_PROFILE_EXTRA ${A_PROFILE_EXTRA} ABSOLUTE)
        set(extra --extra ${A_PROFILE_EXTRA})
    endif()
    add_custom_command(OUTPUT ${toml} ${seeds}
        COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_CODEGEN} profile --elf ${elf} --image ${bin}
                --id ${A_ID} --seeds ${seeds} --out ${toml} ${extra}
        DEPENDS ${elf} ${bin} ${A_PROFILE_EXTRA} ${FENWARP_CODEGEN_SOURCES}
        COMMENT "Guest ${name}: writing the recompiler profile"
        VERBATIM)
    set(${name}_ROM_IMAGE ${bin} PARENT_SCOPE)
    set(${name}_ROM_PROFILE ${toml} PARENT_SCOPE)
    set(${name}_ROM_SEEDS ${seeds} PARENT_SCOPE)
endfunction()

function(fenwarp_bios_unit library)
    cmake_parse_arguments(A "" "PREFIX;PROFILE;IMAGE;SEEDS;SHARDS" "" ${ARGN})
    if(NOT A_SHARDS)
        set(A_SHARDS 1)
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_PREFIX}_bios.cpp)
    set(outputs ${out})
    if(A_SHARDS GREATER 1)
        math(EXPR last "${A_SHARDS} - 1")
        foreach(n RANGE ${last})
            list(APPEND outputs ${CMAKE_CURRENT_BINARY_DIR}/${A_PREFIX}_bios_${n}.cpp)
        endforeach()
    endif()
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_CODEGEN} bios --profile ${A_PROFILE}
                --prefix ${A_PREFIX} --out ${out} --shards ${A_SHARDS}
        DEPENDS ${A_PROFILE} ${A_IMAGE} ${A_SEEDS} ${FENWARP_CODEGEN_SOURCES}
        COMMENT "Translating BIOS unit ${A_PREFIX}"
        VERBATIM)
    add_library(${library} STATIC ${outputs})
    # Generated code calls into the guest core runtime.
    target_link_libraries(${library} PUBLIC psx_console fenwarp_guest_abi)
    set_target_properties(${library} PROPERTIES FENWARP_BIOS_PREFIX ${A_PREFIX})
endfunction()

function(fenwarp_link_bios_units exe)
    set(prefixes)
    foreach(lib ${ARGN})
        get_target_property(prefix ${lib} FENWARP_BIOS_PREFIX)
        if(NOT prefix)
            message(FATAL_ERROR "${lib} is not a BIOS unit made by fenwarp_bios_unit")
        endif()
        list(APPEND prefixes ${prefix})
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_bios_registry.cpp)
    add_custom_command(OUTPUT ${out}
        COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_CODEGEN} registry --out ${out} ${prefixes}
        DEPENDS ${FENWARP_CODEGEN_SOURCES}
        COMMENT "BIOS registry of ${exe}"
        VERBATIM)
    target_sources(${exe} PRIVATE ${out})
    target_link_libraries(${exe} PRIVATE ${ARGN})
endfunction()

# Game executables (PS-X EXE) and the game unit generated from one:
#
#   fenwarp_guest_exe(NAME SOURCES a.S b.c [DEFINES X=1 ...] [LINKER_SCRIPT x.ld])
#       -> ${CMAKE_CURRENT_BINARY_DIR}/NAME/NAME.exe and NAME.seeds (every function symbol); sets
#          NAME_EXE and NAME_EXE_SEEDS in the caller's scope. The default linker script is
#          guest/fixtures/exe.ld (text at 0x80010000, entry _start in section .text.start).
#   fenwarp_game_unit(EXECUTABLE EXE NAME.exe [SEEDS NAME.seeds] [GAME_CONFIG game.toml])
#       -> translates the executable's text and adds the game unit to EXECUTABLE's sources (one
#          game unit per executable; its static initialiser binds it). With GAME_CONFIG the
#          game's guest-code sites are compiled in: config-probe writes their list from the
#          game.toml with the reader that fills the runtime's tables.
function(fenwarp_guest_exe name)
    cmake_parse_arguments(A "" "LINKER_SCRIPT" "SOURCES;DEFINES;DEPENDS" ${ARGN})
    if(NOT A_LINKER_SCRIPT)
        set(A_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/guest/fixtures/exe.ld)
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(MAKE_DIRECTORY ${dir})
    set(elf ${dir}/${name}.elf)
    set(text ${dir}/${name}.text.bin)
    set(exe ${dir}/${name}.exe)
    set(seeds ${dir}/${name}.seeds)
    fenwarp_guest_link(${name} SOURCES ${A_SOURCES} DEFINES ${A_DEFINES} DEPENDS ${A_DEPENDS}
        LINKER_SCRIPT ${A_LINKER_SCRIPT} ELF ${elf} BINARY ${text} OBJCOPY --gap-fill 0
        WHAT "the executable")
    add_custom_command(OUTPUT ${exe} ${seeds}
        COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_CODEGEN} exe --elf ${elf} --text ${text}
                --out ${exe} --seeds ${seeds}
        DEPENDS ${elf} ${text} ${FENWARP_CODEGEN_SOURCES}
        COMMENT "Guest ${name}: writing the PS-X EXE"
        VERBATIM)
    set(${name}_EXE ${exe} PARENT_SCOPE)
    set(${name}_EXE_SEEDS ${seeds} PARENT_SCOPE)
    set(${name}_EXE_TEXT ${text} PARENT_SCOPE)
    set(${name}_EXE_ELF ${elf} PARENT_SCOPE)
endfunction()

function(fenwarp_game_unit exe_target)
    cmake_parse_arguments(A "" "EXE;SEEDS;GAME_CONFIG" "" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe_target}_game_unit.cpp)
    set(seeds)
    if(A_SEEDS)
        set(seeds --seeds ${A_SEEDS})
    endif()
    set(sites)
    set(sites_file)
    if(A_GAME_CONFIG)
        set(sites_file ${CMAKE_CURRENT_BINARY_DIR}/${exe_target}.sites)
        add_custom_command(OUTPUT ${sites_file}
            COMMAND config-probe sites ${A_GAME_CONFIG} ${sites_file}
            DEPENDS config-probe ${A_GAME_CONFIG}
            COMMENT "Listing the guest-code sites of ${exe_target}"
            VERBATIM)
        set(sites --sites ${sites_file})
    endif()
    add_custom_command(OUTPUT ${out}
        COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_CODEGEN} game --exe ${A_EXE} ${seeds} ${sites}
                --out ${out}
        DEPENDS ${A_EXE} ${A_SEEDS} ${sites_file} ${FENWARP_CODEGEN_SOURCES}
        COMMENT "Translating the game unit of ${exe_target}"
        VERBATIM)
    target_sources(${exe_target} PRIVATE ${out})
    target_link_libraries(${exe_target} PRIVATE psx_console fenwarp_guest_abi)
endfunction()

# fenwarp_shard(NAME EXE x.exe [SEEDS x.seeds] CACHE root GAME id CONFIG_HASH h)
#   -> target NAME: the native shard of overlay code (a PS-X EXE linked for the RAM address where
#      the game copies it), generated by tools/codegen (`shard`) and compiled with the host's C++
#      compiler into the "gcc" tier of the shard cache under root, with its range manifest:
#      root/id/gcc/linux-x64/cg18_<codegen hash>_gc<h as 8 hex digits>_f2/RRRRRRRR_TTTTTTTT.so.
#      The library is linked under a temporary name and renamed (a mapped library is never
#      overwritten in place); -z defs proves it needs nothing of the program, and -Bsymbolic binds
#      its calls to its own functions (the program exports func_XXXXXXXX names too).
set(FENWARP_SHARD_BUILD ${CMAKE_CURRENT_LIST_DIR}/FenwarpShardBuild.cmake)
# The codegen version, hash and flavour that name the shard directory, from the one header that
# fixes them; a change of that header configures the build again, so no shard keeps an old name.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/runtime/include/psx_module_abi.h)
function(_fenwarp_abi_value out name pattern)
    file(STRINGS ${PROJECT_SOURCE_DIR}/runtime/include/psx_module_abi.h line
        REGEX "${name} = ")
    string(REGEX MATCH "${name} = ${pattern}" match "${line}")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
_fenwarp_abi_value(FENWARP_CODEGEN_VERSION kPsxCodegenVersion "([0-9]+)")
_fenwarp_abi_value(FENWARP_CODEGEN_HASH kPsxCodegenHash "0x([0-9A-Fa-f]+)")
string(TOLOWER ${FENWARP_CODEGEN_HASH} FENWARP_CODEGEN_HASH)
_fenwarp_abi_value(FENWARP_OVERLAY_FLAVOR kPsxOverlayFlavor "([0-9]+)")
function(fenwarp_shard name)
    cmake_parse_arguments(A "" "EXE;SEEDS;CACHE;GAME;CONFIG_HASH" "" ${ARGN})
    math(EXPR hash "${A_CONFIG_HASH}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" hash ${hash})
    string(TOLOWER ${hash} hash)
    string(LENGTH ${hash} len)
    while(len LESS 8)
        set(hash 0${hash})
        string(LENGTH ${hash} len)
    endwhile()
    set(cg cg${FENWARP_CODEGEN_VERSION}_${FENWARP_CODEGEN_HASH}_gc${hash}_f${FENWARP_OVERLAY_FLAVOR})
    set(dir ${A_CACHE}/${A_GAME}/gcc/linux-x64/${cg})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(stamp ${work}/${name}.stamp)
    set(seeds)
    if(A_SEEDS)
        set(seeds -DSEEDS=${A_SEEDS})
    endif()
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DCODEGEN=${FENWARP_CODEGEN}
                -DEXE=${A_EXE} ${seeds} -DWORK=${work} -DOUT_DIR=${dir}
                -DCXX=${CMAKE_CXX_COMPILER} -DINCLUDE=${PROJECT_SOURCE_DIR}/runtime/include
                -DSTAMP=${stamp} -P ${FENWARP_SHARD_BUILD}
        DEPENDS ${A_EXE} ${A_SEEDS} ${FENWARP_CODEGEN_SOURCES} ${FENWARP_SHARD_BUILD}
                ${PROJECT_SOURCE_DIR}/runtime/include/psx_overlay_callbacks.h
                ${PROJECT_SOURCE_DIR}/runtime/include/psx_cpu_state.h
        COMMENT "Building the native shard ${name}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${stamp})
    set_target_properties(${name} PROPERTIES FENWARP_SHARD_DIR ${dir})
endfunction()
