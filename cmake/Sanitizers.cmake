# Sanitizer and fuzzing builds: every flag they compile and link with is set here
# (CMakePresets.json only picks SAYVEL_SANITIZE and SAYVEL_BUILD_FUZZERS). The flags
# go into the global compile and link flags before JUCE is added, so that JUCE's
# modules, the plug-in and the tests are all instrumented alike: a sanitizer that
# sees only part of the program misses races and overflows that cross into the rest.
#
#   SAYVEL_SANITIZE        "address,undefined", "thread" or "realtime" (any -fsanitize= list)
#   SAYVEL_BUILD_FUZZERS   the libFuzzer targets in fuzz/; needs Clang

set(SAYVEL_SANITIZE "" CACHE STRING "Sanitizers to build everything with, e.g. address,undefined or thread")
option(SAYVEL_BUILD_FUZZERS "Build the libFuzzer targets (Clang only)" OFF)

set(sayvel_sanitizer_flags "")

if(SAYVEL_SANITIZE)
    set(sayvel_sanitize "${SAYVEL_SANITIZE}")

    # Clang's "undefined" includes out-of-range float to integer casts; GCC's does not.
    if(sayvel_sanitize MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND NOT sayvel_sanitize MATCHES "float-cast-overflow")
        string(APPEND sayvel_sanitize ",float-cast-overflow")
    endif()

    string(APPEND sayvel_sanitizer_flags " -fsanitize=${sayvel_sanitize} -fno-omit-frame-pointer")

    # Undefined behaviour stops the program, so a test cannot pass over it.
    if(sayvel_sanitize MATCHES "undefined")
        string(APPEND sayvel_sanitizer_flags " -fno-sanitize-recover=undefined")
    endif()

    # Line tables only: every report still names file and line, at a fraction of the
    # compile time and memory that full debug information costs. Compile options come
    # after the build type's flags, so this replaces RelWithDebInfo's -g.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options(-gline-tables-only)
    else()
        add_compile_options(-g1)
    endif()
endif()

if(SAYVEL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        execute_process(COMMAND "${PROJECT_SOURCE_DIR}/tools/sanitizer-clang" --cmake
            OUTPUT_VARIABLE clang OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT clang)
            set(clang "a Clang with its runtime libraries, which tools/bootstrap installs")
        endif()
        message(FATAL_ERROR "SAYVEL_BUILD_FUZZERS needs Clang (libFuzzer), not ${CMAKE_CXX_COMPILER}; configure with ${clang}")
    endif()

    # Coverage feedback everywhere; only the fuzz targets link libFuzzer's main.
    string(APPEND sayvel_sanitizer_flags " -fsanitize=fuzzer-no-link")
endif()

if(sayvel_sanitizer_flags)
    foreach(flags CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS)
        string(APPEND ${flags} "${sayvel_sanitizer_flags}")
    endforeach()

    # Clang links its sanitizer runtimes into programs only: the plug-in's module takes
    # them from the program that loads it, so it may leave their symbols undefined
    # (this overrides the --no-undefined JUCE links plug-ins with).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-z,undefs")
    endif()
endif()
