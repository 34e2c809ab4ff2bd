# Stages the overlay toolchain folder (run by the overlay_toolchain target with cmake -P).
# Inputs: TOOLCHAIN PYTHON CODEGEN_DIR HASH_HEADER SHARD_HEADERS GUEST_HEADERS CXX TCC STARTUP STAMP.
file(MAKE_DIRECTORY ${TOOLCHAIN}/python ${TOOLCHAIN}/include ${TOOLCHAIN}/tcc)
# The system's own programs stay links.
foreach(pair "python/python3=${PYTHON}" "tcc/tcc=${TCC}")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 link)
    list(GET pair 1 target)
    file(REMOVE ${TOOLCHAIN}/${link})
    file(CREATE_LINK ${target} ${TOOLCHAIN}/${link} SYMBOLIC)
endforeach()
# The overlay compile child and the BIOS module builder run from the program's folder wherever it
# is copied, so they and the generator modules they import are copies, not links into this
# checkout.
file(GLOB generator_modules ${CODEGEN_DIR}/codegen_*.py)
foreach(module ${generator_modules} ${CODEGEN_DIR}/fenwarp_codegen.py ${CODEGEN_DIR}/bios_module_build.py
        ${CODEGEN_DIR}/compile_overlays.py)
    get_filename_component(name ${module} NAME)
    file(REMOVE ${TOOLCHAIN}/${name})
    file(COPY_FILE ${module} ${TOOLCHAIN}/${name})
endforeach()
foreach(pair "fenwarp-game=fenwarp_codegen.py" "fenwarp-bios=fenwarp_bios.py"
        "bios-discover=bios_discover.py")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 source)
    file(REMOVE ${TOOLCHAIN}/${name})
    file(COPY_FILE ${CODEGEN_DIR}/${source} ${TOOLCHAIN}/${name})
endforeach()
file(REMOVE ${TOOLCHAIN}/bios-startup)
file(COPY ${STARTUP} DESTINATION ${TOOLCHAIN})
file(COPY ${HASH_HEADER} ${SHARD_HEADERS} ${GUEST_HEADERS} DESTINATION ${TOOLCHAIN}/include)
file(WRITE ${TOOLCHAIN}/compiler.txt "${CXX}\n")
file(TOUCH ${STAMP})
