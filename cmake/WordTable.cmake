# The word table's rows, from the one file that holds them: assets/Words.tsv, a
# header line and then one tab-separated row per word (text, start, length, class),
# which tools/make-words also reads to make the recording. sayvel_word_table writes
# the rows as C++ initialisers into the build folder and adds that folder to the
# target's include path; source/WordBank.h includes them into wordTable.
#
# The class count, the words per class and the hold are the engine's, read from
# source/EngineConstants.h, and the recording's sample rate from its header. Every
# clip must outlast the hold: the programs that report words play each block in
# slices no longer than it, and see a word only while it sounds at a slice's end. A
# file that does not make a table the engine can use stops the configure step with
# its line and what is wrong there; editing any of the files configures again.

function(sayvel_word_table target tsv recording constants)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tsv}" "${recording}" "${constants}")
    sayvel_word_table_rows("${tsv}" "${recording}" "${constants}" rows)

    # Named from the repository's root, whichever project (the plug-in's, the web
    # build's) calls this.
    get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
    get_filename_component(tsv "${tsv}" ABSOLUTE)
    file(RELATIVE_PATH source "${root}" "${tsv}")
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/word-table")
    file(CONFIGURE OUTPUT "${folder}/WordTableRows.inc" @ONLY
         CONTENT "// Made by cmake/WordTable.cmake from ${source}: edit that file, not this one.\n${rows}")
    target_include_directories(${target} PRIVATE "${folder}")
endfunction()

# The rows of the table in `tsv`, the clips of `recording`, as C++ initialisers, one
# a line, into `rowsVar`; a fatal error on the first fault. Needs no project, so a
# script can test it.
function(sayvel_word_table_rows tsv recording constants rowsVar)
    foreach(name numLengthClasses wordsPerClass)
        # file(STRINGS) gives a ';' as '\;'.
        file(STRINGS "${constants}" definition REGEX "constexpr int ${name} = ")
        if(NOT definition MATCHES "constexpr int ${name} = ([0-9]+)\\\\?;")
            message(FATAL_ERROR "${constants}: no 'constexpr int ${name} = <number>;' to lay out the word table by")
        endif()
        set(${name} "${CMAKE_MATCH_1}")
    endforeach()

    # The hold as a whole number of its last decimal place: 0.04 s is 4 hundredths.
    file(STRINGS "${constants}" definition REGEX "constexpr double holdSeconds *= ")
    if(NOT definition MATCHES "constexpr double holdSeconds *= ([0-9]+)\\.([0-9]+)\\\\?;")
        message(FATAL_ERROR "${constants}: no 'constexpr double holdSeconds = <number>.<decimals>;' to hold the clips to")
    endif()
    string(LENGTH "${CMAKE_MATCH_2}" decimals)
    string(REPEAT 0 ${decimals} zeros)
    string(REGEX REPLACE "^0+([0-9])" "\\1" holdParts "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    math(EXPR holdMs "${holdParts} * 1000 / 1${zeros}")

    # tools/make-words writes the recording with its format chunk first: the rate is
    # the little-endian number in bytes 24 to 27.
    file(READ "${recording}" header LIMIT 28 HEX)
    if(NOT header MATCHES "^52494646........57415645666d7420................(..)(..)(..)(..)$")
        message(FATAL_ERROR "${recording}: not a WAV file that begins with its format chunk, as tools/make-words writes it")
    endif()
    math(EXPR rate "0x${CMAKE_MATCH_4}${CMAKE_MATCH_3}${CMAKE_MATCH_2}${CMAKE_MATCH_1}")
    math(EXPR holdSamplesScaled "${rate} * ${holdParts}")  # the hold in samples of the recording, times 1${zeros}

    file(READ "${tsv}" content)
    # Only letters, digits, tabs and newlines make a row. Any other character (a ';'
    # or a '\' would also upset the list of lines) shows as '?' in the messages below.
    string(REGEX REPLACE "\n$" "" content "${content}")
    string(REGEX REPLACE "[^a-z0-9\t\n]" "?" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    list(POP_FRONT lines header)

    if(NOT header STREQUAL "text\tstart\tlength\tclass")
        message(FATAL_ERROR "${tsv}:1: the header must be 'text<TAB>start<TAB>length<TAB>class'")
    endif()

    math(EXPR lastClass "${numLengthClasses} - 1")
    set(rows "")
    set(texts "")
    set(row 0)
    set(clipsEnd 0)

    foreach(line IN LISTS lines)
        math(EXPR lineNumber "${row} + 2")
        set(where "${tsv}:${lineNumber}")
        string(REPLACE "\t" ";" fields "${line}")
        list(LENGTH fields numFields)

        if(NOT numFields EQUAL 4)
            message(FATAL_ERROR "${where}: ${numFields} columns, not 4 (text, start, length, class, separated by tabs)")
        endif()

        list(GET fields 0 text)
        list(GET fields 1 start)
        list(GET fields 2 length)
        list(GET fields 3 class)

        if(NOT text MATCHES "^[a-z]+$")
            message(FATAL_ERROR "${where}: the text '${text}' is not a word of lower-case letters a to z")
        endif()

        if("${text}" IN_LIST texts)
            message(FATAL_ERROR "${where}: '${text}' is in the table twice")
        endif()

        foreach(column start length class)
            if(NOT ${column} MATCHES "^[0-9]+$" OR ${column} MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]")
                message(FATAL_ERROR "${where}: the ${column} of '${text}', '${${column}}', is not a whole number below 1000000000"
                                    " (tools/make-words/make-words fills in a start and a length both left empty)")
            endif()
        endforeach()

        math(EXPR expectedClass "${row} / ${wordsPerClass}")

        if(class GREATER lastClass)
            message(FATAL_ERROR "${where}: '${text}' has class ${class}; the engine's length classes are 0 to ${lastClass}")
        elseif(NOT class EQUAL expectedClass)
            message(FATAL_ERROR "${where}: '${text}' has class ${class}, but row ${row} is in class ${expectedClass}:"
                                " the rows go in class order, ${wordsPerClass} to a class")
        endif()

        math(EXPR lengthScaled "${length} * 1${zeros}")

        if(length LESS 1)
            message(FATAL_ERROR "${where}: the clip of '${text}' is empty")
        elseif(NOT lengthScaled GREATER holdSamplesScaled)
            message(FATAL_ERROR "${where}: the clip of '${text}', ${length} samples at ${rate} Hz, is no longer than"
                                " the ${holdMs} ms hold, the longest slice after which a new word is looked for")
        elseif(NOT start EQUAL clipsEnd)
            message(FATAL_ERROR "${where}: the clip of '${text}' starts at ${start}, not at ${clipsEnd} where the one before it ends")
        endif()

        math(EXPR clipsEnd "${start} + ${length}")
        list(APPEND texts "${text}")
        string(APPEND rows "{ \"${text}\", ${start}, ${length}, ${class} },\n")
        math(EXPR row "${row} + 1")
    endforeach()

    math(EXPR numWords "${numLengthClasses} * ${wordsPerClass}")

    if(NOT row EQUAL numWords)
        message(FATAL_ERROR "${tsv}: ${row} words, not the engine's ${numLengthClasses} classes of ${wordsPerClass}")
    endif()

    set(${rowsVar} "${rows}" PARENT_SCOPE)
endfunction()
