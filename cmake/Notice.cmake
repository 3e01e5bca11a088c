# The NOTICE that the packages carry: packaging/NOTICE.in, filled in with what the
# JUCE tree being compiled holds (cmake/JuceTree.cmake), since a JUCE that compiles in
# its own libpng, libjpeg and zlib ships their code and so owes their notices.

# For each of JUCE's copies: its line in the list of what the modules compile in
# (<version> and <folder> filled in), and where in the copy its licence is, as
# file|heading|next heading: the whole file, or its section under the heading up to
# the next one (or to the end). The first of these places that the copy holds counts.
set(sayvel_notice_libpng_entry [[
   - libpng <version> (<folder>), under the PNG
     Reference Library License of its LICENSE file, reproduced below.]])
set(sayvel_notice_libpng_licence "LICENSE||")

set(sayvel_notice_libjpeg_entry [[
   - libjpeg <version> (<folder>) of the Independent
     JPEG Group, under the licence in its README, reproduced below, which
     asks the documentation to say: this software is based in part on the
     work of the Independent JPEG Group.]])
set(sayvel_notice_libjpeg_licence "README|LEGAL ISSUES|REFERENCES")

# zlib 1.3.1 (JUCE 8.0.10) comes with a LICENSE file; before, its README ends with the licence.
set(sayvel_notice_zlib_entry [[
   - zlib <version> (<folder>), under the zlib licence,
     reproduced below.]])
set(sayvel_notice_zlib_licence "LICENSE||" "README|Copyright notice:|")

# The licence text of a copy of JUCE's, and the title NOTICE gives it.
function(sayvel_read_licence library text_out title_out)
    set(folder "${SAYVEL_JUCE_${library}_FOLDER}")
    foreach(place IN LISTS sayvel_notice_${library}_licence)
        string(REPLACE "|" ";" place "${place}")
        list(GET place 0 file)
        list(GET place 1 heading)
        list(GET place 2 next_heading)
        set(path "${SAYVEL_JUCE_MODULES}/${folder}/${file}")
        if(NOT EXISTS "${path}")
            continue()
        endif()
        file(READ "${path}" text)
        set(title "${library} (${folder}/${file})")
        if(heading)
            string(FIND "${text}" "\n${heading}\n" start)
            if(start EQUAL -1)
                message(FATAL_ERROR "${path} has no section \"${heading}\"")
            endif()
            string(SUBSTRING "${text}" ${start} -1 text)
            if(next_heading)
                string(FIND "${text}" "\n${next_heading}\n" end)
                string(SUBSTRING "${text}" 0 ${end} text)
            endif()
            set(title "${library} (${folder}/${file}, its section \"${heading}\")")
        endif()
        string(STRIP "${text}" text)
        set(${text_out} "${text}" PARENT_SCOPE)
        set(${title_out} "${title}" PARENT_SCOPE)
        return()
    endforeach()
    message(FATAL_ERROR "JUCE's ${library} (${SAYVEL_JUCE_MODULES}/${folder}) holds no licence where NOTICE looks for it")
endfunction()

function(sayvel_write_notice target)
    set(juce "JUCE ${SAYVEL_JUCE_VERSION}")
    if(SAYVEL_JUCE_DEBIAN_VERSION)
        string(APPEND juce ", from Debian's source package juce ${SAYVEL_JUCE_DEBIAN_VERSION}")
    endif()
    foreach(patch IN LISTS SAYVEL_JUCE_PATCHES)
        list(APPEND juce "with Sayvel's patch ${patch}")
    endforeach()
    string(JOIN ",\n   " SAYVEL_NOTICE_JUCE ${juce})
    string(APPEND SAYVEL_NOTICE_JUCE .)

    set(SAYVEL_NOTICE_JUCE_COPIES "")
    set(SAYVEL_NOTICE_JUCE_COPY_LICENCES "")
    foreach(library IN LISTS SAYVEL_JUCE_COMPILED_IN)
        set(folder "${SAYVEL_JUCE_${library}_FOLDER}")
        string(REPLACE <version> "${SAYVEL_JUCE_${library}_VERSION}" entry "${sayvel_notice_${library}_entry}")
        string(REPLACE <folder> "${folder}" entry "${entry}")
        string(APPEND SAYVEL_NOTICE_JUCE_COPIES "\n${entry}")

        sayvel_read_licence(${library} licence title)
        string(LENGTH "${title}" title_length)
        string(REPEAT - ${title_length} underline)
        string(APPEND SAYVEL_NOTICE_JUCE_COPY_LICENCES "${title}\n${underline}\n\n${licence}\n\n")
    endforeach()

    set(system_libraries FreeType Fontconfig ${SAYVEL_JUCE_LINKED})
    list(POP_BACK system_libraries last)
    string(JOIN ", " SAYVEL_NOTICE_SYSTEM_LIBRARIES ${system_libraries})
    string(APPEND SAYVEL_NOTICE_SYSTEM_LIBRARIES " and ${last}")

    configure_file("${PROJECT_SOURCE_DIR}/packaging/NOTICE.in" "${target}" @ONLY)
endfunction()
