# Stages the overlay toolchain folder (run by the overlay_toolchain target with cmake -P).
# Inputs: TOOLCHAIN PYTHON CODEGEN_DIR HASH_HEADER SHARD_HEADERS CXX TCC STAMP.
file(MAKE_DIRECTORY ${TOOLCHAIN}/python ${TOOLCHAIN}/include ${TOOLCHAIN}/tcc)
foreach(pair "python/python3=${PYTHON}" "compile_overlays.py=${CODEGEN_DIR}/compile_overlays.py"
        "fenwarp-game=${CODEGEN_DIR}/fenwarp_codegen.py" "tcc/tcc=${TCC}")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 link)
    list(GET pair 1 target)
    file(REMOVE ${TOOLCHAIN}/${link})
    file(CREATE_LINK ${target} ${TOOLCHAIN}/${link} SYMBOLIC)
endforeach()
file(COPY ${HASH_HEADER} ${SHARD_HEADERS} DESTINATION ${TOOLCHAIN}/include)
file(WRITE ${TOOLCHAIN}/compiler.txt "${CXX}\n")
file(TOUCH ${STAMP})
