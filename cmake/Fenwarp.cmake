# Helpers shared by every folder: one static library per subsystem group, GoogleTest binaries
# registered with CTest, and Google Benchmark binaries that are built but never run as tests.
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(GoogleTest)

# fenwarp_library(NAME SOURCES a.cpp b.cpp DEPS lib1 lib2)
function(fenwarp_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# fenwarp_test(NAME SOURCES a_test.cpp DEPS lib1 [ENV VAR=value ...] [OWN_BIOS_REGISTRY])
# Tests run from a fresh folder under the build tree so files they write never meet the sources.
# A test carries the empty built-in BIOS list unless it defines its own (OWN_BIOS_REGISTRY).
function(fenwarp_test name)
    cmake_parse_arguments(A "OWN_BIOS_REGISTRY" "" "SOURCES;DEPS;ENV" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
    if(NOT A_OWN_BIOS_REGISTRY)
        target_link_libraries(${name} PRIVATE psx_bios_registry_empty)
    endif()
    if(NOT "GTest::gtest_main" IN_LIST A_DEPS AND NOT "GTest::gmock_main" IN_LIST A_DEPS)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
    file(MAKE_DIRECTORY ${workdir})
    # GoogleTest's discovery loses all but the first entry of a multi-entry ENVIRONMENT property,
    # so the environment is set by running every test (and its discovery) through env(1).
    find_program(ENV_PROGRAM env REQUIRED)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${ENV_PROGRAM}
        FENWARP_SOURCE_DIR=${PROJECT_SOURCE_DIR} FENWARP_BINARY_DIR=${PROJECT_BINARY_DIR} ${A_ENV})
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${workdir}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        NO_PRETTY_VALUES)
endfunction()

# fenwarp_bench(NAME SOURCES a_bench.cpp DEPS lib1): run by hand, e.g. build/tests/x/NAME.
function(fenwarp_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main psx_bios_registry_empty)
endfunction()
