# Helpers shared by every folder: runtime libraries with include roots of their own, GoogleTest
# binaries registered with CTest (per test and run whole), and Google Benchmark binaries that are
# built but never run as tests. runtime/README.md lists the libraries and the links allowed
# between them.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(GoogleTest)

# fenwarp_static_archives(NAME LIB...): the imported target fenwarp_static::NAME linking the
# static archives of LIB... in that order (a library before the ones it uses). The small
# compression and hashing libraries come in this way: every shared library a program loads is one
# more object that each of the dynamic linker's symbol look-ups at start-up goes through.
function(fenwarp_static_archives name)
    set(archives "")
    foreach(lib IN LISTS ARGN)
        find_library(FENWARP_STATIC_${lib} NAMES lib${lib}.a REQUIRED)
        list(APPEND archives "${FENWARP_STATIC_${lib}}")
    endforeach()
    add_library(fenwarp_static::${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(fenwarp_static::${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${archives}")
endfunction()
fenwarp_static_archives(zlib z)
fenwarp_static_archives(lzma lzma)
fenwarp_static_archives(flac FLAC ogg)
fenwarp_static_archives(zstd zstd)
fenwarp_static_archives(webp webp)
fenwarp_static_archives(xxhash xxhash)

# Include roots. Runtime headers are included by their path under runtime/ ("platform/...",
# "psx/gpu/..."), but no target sees runtime/ itself: every library publishes its folder (or the
# headers it names) under that path in a root folder of its own in the build tree, and a target
# sees only the roots of the libraries it links. Including a header of a library that is not
# linked fails to compile.
set(FENWARP_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)
set(FENWARP_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/runtime)
# The front-end subsystems (launcher and menus) keep their libraries under ui/.
set(FENWARP_UI_DIR ${PROJECT_SOURCE_DIR}/ui)

# Publishes the current folder, or only HEADERS of it, into the include root of `target`.
function(_fenwarp_publish target scope)
    cmake_parse_arguments(A "" "" "HEADERS" ${ARGN})
    file(RELATIVE_PATH rel ${FENWARP_RUNTIME_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(rel MATCHES "^\\.\\.")
        file(RELATIVE_PATH rel ${FENWARP_UI_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    if(rel MATCHES "^\\.\\.")
        message(FATAL_ERROR "${target}: runtime libraries live under runtime/ or ui/")
    endif()
    set(root ${FENWARP_INCLUDE_ROOTS}/${target})
    if(A_HEADERS)
        file(MAKE_DIRECTORY ${root}/${rel})
        foreach(header ${A_HEADERS})
            file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${rel}/${header}
                SYMBOLIC)
        endforeach()
    else()
        get_filename_component(parent ${root}/${rel} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
endfunction()

# fenwarp_library(NAME [OBJECT|INTERFACE] [SOURCES a.cpp ...] [DEPS lib ...] [HEADERS a.h ...])
#   A runtime library built from the current folder: STATIC unless OBJECT (every object linked,
#   for static registrars) or INTERFACE (headers only). It publishes the current folder,
#   or only HEADERS, under its path below runtime/, and links DEPS publicly.
function(fenwarp_library name)
    cmake_parse_arguments(A "OBJECT;INTERFACE" "" "SOURCES;DEPS;HEADERS" ${ARGN})
    file(REMOVE_RECURSE ${FENWARP_INCLUDE_ROOTS}/${name})
    set_property(GLOBAL APPEND PROPERTY FENWARP_RUNTIME_LIBRARIES ${name})
    if(A_INTERFACE)
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${A_DEPS})
        _fenwarp_publish(${name} INTERFACE HEADERS ${A_HEADERS})
        return()
    endif()
    if(A_OBJECT)
        add_library(${name} OBJECT ${A_SOURCES})
    else()
        add_library(${name} STATIC ${A_SOURCES})
    endif()
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    _fenwarp_publish(${name} PUBLIC HEADERS ${A_HEADERS})
endfunction()

# fenwarp_library_sources(NAME SOURCES a.cpp ... [HEADERS a.h ...])
#   Adds the current folder's sources to a library made in another folder (one library spread over
#   subfolders) and publishes the folder, or only HEADERS, in that library's root.
function(fenwarp_library_sources name)
    cmake_parse_arguments(A "" "" "SOURCES;HEADERS" ${ARGN})
    target_sources(${name} PRIVATE ${A_SOURCES})
    _fenwarp_publish(${name} PUBLIC HEADERS ${A_HEADERS})
endfunction()

# Whole-binary runs: a GoogleTest binary run at once (unshuffled, then shuffled with seeds 1 and 2)
# with its CTest environment, from a fresh empty folder that it must leave empty. CTest runs every
# test in a process of its own; these catch state one test leaves for the next.
set(FENWARP_WHOLE_RUNNER ${PROJECT_SOURCE_DIR}/tests/support/run_whole.py)
set(FENWARP_WHOLE_SEEDS 0 1 2)

# fenwarp_test(NAME SOURCES a_test.cpp DEPS lib1 [ENV VAR=value ...] [OWN_BIOS_REGISTRY]
#              [SANITIZE [SANITIZE_FILTER gtest-filter]])
# Tests run from a fresh folder under the build tree so files they write never meet the sources.
# A test carries the empty built-in BIOS list unless it defines its own (OWN_BIOS_REGISTRY).
# SANITIZE puts the binary (or the cases SANITIZE_FILTER selects) into the sanitizer build's run.
# SERIAL_LOCK runs every entry of the binary alone, under that resource lock: for runs read against
# the clock, which a loaded machine would make late.
function(fenwarp_test name)
    cmake_parse_arguments(A "OWN_BIOS_REGISTRY;SANITIZE" "SANITIZE_FILTER;SERIAL_LOCK"
        "SOURCES;DEPS;ENV" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
    if(NOT A_OWN_BIOS_REGISTRY)
        target_link_libraries(${name} PRIVATE psx_bios_registry_empty)
    endif()
    if(NOT "GTest::gtest_main" IN_LIST A_DEPS AND NOT "GTest::gmock_main" IN_LIST A_DEPS)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    # GoogleTest's discovery loses all but the first entry of a multi-entry ENVIRONMENT property,
    # so the environment is set by running every test (and its discovery) through env(1).
    find_program(ENV_PROGRAM env REQUIRED)
    set(env_line ${ENV_PROGRAM} FENWARP_SOURCE_DIR=${PROJECT_SOURCE_DIR}
        FENWARP_BINARY_DIR=${PROJECT_BINARY_DIR} ${A_ENV})
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${env_line})
    if(FENWARP_SANITIZE)
        if(A_SANITIZE)
            _fenwarp_sanitized_test(${name} "${A_SANITIZE_FILTER}" ${env_line})
        endif()
        return()
    endif()
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
    file(MAKE_DIRECTORY ${workdir})
    set(serial)
    if(A_SERIAL_LOCK)
        set(serial RUN_SERIAL TRUE RESOURCE_LOCK ${A_SERIAL_LOCK})
    endif()
    # CTest gives a folder's LABELS to the tests added in it and below, but not to the cases
    # discovered at test time, which take them from here.
    set(labels)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    while(dir)
        get_property(dir_labels DIRECTORY ${dir} PROPERTY LABELS)
        list(APPEND labels ${dir_labels})
        get_property(dir DIRECTORY ${dir} PROPERTY PARENT_DIRECTORY)
    endwhile()
    set(discovered ${serial})
    if(labels)
        list(APPEND discovered LABELS "${labels}")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${workdir}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        NO_PRETTY_VALUES
        PROPERTIES ${discovered})
    foreach(seed ${FENWARP_WHOLE_SEEDS})
        set(entry ${name}_whole)
        if(seed)
            set(entry ${name}_whole_seed${seed})
        endif()
        add_test(NAME ${entry}
            COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_WHOLE_RUNNER}
                    --folder ${CMAKE_CURRENT_BINARY_DIR}/${entry}.work --seed ${seed}
                    -- ${env_line} $<TARGET_FILE:${name}>)
        set_tests_properties(${entry} PROPERTIES LABELS whole ${serial})
    endforeach()
endfunction()

# The sanitizer build runs only the SANITIZE binaries, each once, whole, as entries labelled
# `sanitize`, with the fuzz tests running more rounds than usual; the target
# fenwarp_sanitized_tests builds exactly those.
set(FENWARP_SANITIZED_FUZZ_ROUNDS 10)
function(_fenwarp_sanitized_test name filter)
    set(args)
    if(filter)
        set(args --gtest-filter ${filter})
    endif()
    if(NOT TARGET fenwarp_sanitized_tests)
        add_custom_target(fenwarp_sanitized_tests)
    endif()
    add_dependencies(fenwarp_sanitized_tests ${name})
    add_test(NAME ${name}_sanitized
        COMMAND ${Python3_EXECUTABLE} -B ${FENWARP_WHOLE_RUNNER}
                --folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.sanitized.work --seed 0 ${args}
                -- ${ARGN} FENWARP_FUZZ_ROUNDS=${FENWARP_SANITIZED_FUZZ_ROUNDS}
                   $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_sanitized PROPERTIES LABELS sanitize)
endfunction()

# fenwarp_xvfb_tests(TEST...): tests that start X servers of their own. They find the tests'
# xvfb-run first on PATH, which lets the server choose a free display, so they may start at the
# same moment; ./test.sh hands CTest the number of such tests that share the machine at once
# (tests/resources.json), since each draws with the software OpenGL driver on every core.
set(FENWARP_XVFB_BIN ${PROJECT_SOURCE_DIR}/tests/support/bin)
function(fenwarp_xvfb_tests)
    set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_GROUPS xvfb:1)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "PATH=path_list_prepend:${FENWARP_XVFB_BIN}")
endfunction()

# fenwarp_bench(NAME SOURCES a_bench.cpp DEPS lib1): run by hand, e.g. build/tests/x/NAME.
function(fenwarp_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main psx_bios_registry_empty)
endfunction()
