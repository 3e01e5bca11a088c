# Sanitizer and fuzzing builds. The flags go into the global compile and link flags
# before JUCE is added, so that JUCE's modules, the plug-in and the tests are all
# instrumented alike: a sanitizer that sees only part of the program misses races
# and overflows that cross into the rest.
#
#   SAYVEL_SANITIZE        "address,undefined" or "thread" (any -fsanitize= list)
#   SAYVEL_BUILD_FUZZERS   the libFuzzer targets in fuzz/; needs Clang

set(SAYVEL_SANITIZE "" CACHE STRING "Sanitizers to build everything with, e.g. address,undefined or thread")
option(SAYVEL_BUILD_FUZZERS "Build the libFuzzer targets (Clang only)" OFF)

set(sayvel_sanitizer_flags "")

if(SAYVEL_SANITIZE)
    string(APPEND sayvel_sanitizer_flags " -fsanitize=${SAYVEL_SANITIZE} -fno-omit-frame-pointer -g")

    # Undefined behaviour stops the program, so a test cannot pass over it.
    if(SAYVEL_SANITIZE MATCHES "undefined")
        string(APPEND sayvel_sanitizer_flags " -fno-sanitize-recover=undefined")
    endif()
endif()

if(SAYVEL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "SAYVEL_BUILD_FUZZERS needs Clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++-14")
    endif()

    # Coverage feedback everywhere; only the fuzz targets link libFuzzer's main.
    string(APPEND sayvel_sanitizer_flags " -fsanitize=fuzzer-no-link")
endif()

if(sayvel_sanitizer_flags)
    foreach(flags CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS)
        string(APPEND ${flags} "${sayvel_sanitizer_flags}")
    endforeach()
endif()
