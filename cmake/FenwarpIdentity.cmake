# Script mode: writes OUT, a C++ file defining fenwarp_build_identity(), the SHA-256 of the
# generated guest-code files in INPUTS, one after the other in the order given.
#   cmake -DOUT=file.cpp "-DINPUTS=a.cpp;b.cpp" -P FenwarpIdentity.cmake
set(code "")
foreach(input ${INPUTS})
    file(READ ${input} text)
    string(APPEND code "${text}")
endforeach()
string(SHA256 identity "${code}")
file(WRITE ${OUT}.tmp
    "// Generated: the identity of the guest code compiled into this program.\n"
    "#include \"startup/startup_main.h\"\n\n"
    "const char* fenwarp_build_identity() {\n    return \"${identity}\";\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
