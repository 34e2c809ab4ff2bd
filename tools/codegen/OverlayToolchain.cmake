# Stages the overlay toolchain folder (run by the overlay_toolchain target with cmake -P).
# Inputs: TOOLCHAIN PYTHON CODEGEN_DIR HASH_HEADER SHARD_HEADERS GUEST_HEADERS CXX TCC STAMP.
file(MAKE_DIRECTORY ${TOOLCHAIN}/python ${TOOLCHAIN}/include ${TOOLCHAIN}/tcc)
foreach(pair "python/python3=${PYTHON}" "compile_overlays.py=${CODEGEN_DIR}/compile_overlays.py"
        "fenwarp-game=${CODEGEN_DIR}/fenwarp_codegen.py" "tcc/tcc=${TCC}")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 link)
    list(GET pair 1 target)
    file(REMOVE ${TOOLCHAIN}/${link})
    file(CREATE_LINK ${target} ${TOOLCHAIN}/${link} SYMBOLIC)
endforeach()
# The BIOS module builder runs from the program's folder wherever it is copied, so it and the
# generator modules it imports are copies, not links into this checkout.
file(GLOB generator_modules ${CODEGEN_DIR}/codegen_*.py)
foreach(module ${generator_modules} ${CODEGEN_DIR}/fenwarp_codegen.py ${CODEGEN_DIR}/bios_module_build.py)
    get_filename_component(name ${module} NAME)
    file(REMOVE ${TOOLCHAIN}/${name})
    file(COPY_FILE ${module} ${TOOLCHAIN}/${name})
endforeach()
foreach(pair "fenwarp-bios=fenwarp_bios.py" "bios-discover=bios_discover.py")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 source)
    file(REMOVE ${TOOLCHAIN}/${name})
    file(COPY_FILE ${CODEGEN_DIR}/${source} ${TOOLCHAIN}/${name})
endforeach()
file(COPY ${HASH_HEADER} ${SHARD_HEADERS} ${GUEST_HEADERS} DESTINATION ${TOOLCHAIN}/include)
file(WRITE ${TOOLCHAIN}/compiler.txt "${CXX}\n")
file(TOUCH ${STAMP})
