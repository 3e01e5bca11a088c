# The NOTICE that the packages carry: packaging/NOTICE.in, filled in with what the
# JUCE tree being compiled holds (cmake/JuceTree.cmake), since a JUCE that compiles in
# its own libpng, libjpeg and zlib ships their code and so owes their notices.

# For each of JUCE's copies: its line in the list of what the modules compile in
# (<version> and <folder> filled in), and the file of the copy holding its licence,
# with the lines its licence text starts and ends at when it is part of the file.
set(sayvel_notice_libpng_entry [[
   - libpng <version> (<folder>), under the PNG
     Reference Library License of its LICENSE file, reproduced below.]])
set(sayvel_notice_libpng_licence LICENSE)

set(sayvel_notice_libjpeg_entry [[
   - libjpeg <version> (<folder>) of the Independent
     JPEG Group, under the licence in its README, reproduced below, which
     asks the documentation to say: this software is based in part on the
     work of the Independent JPEG Group.]])
set(sayvel_notice_libjpeg_licence README "LEGAL ISSUES" "REFERENCES")

set(sayvel_notice_zlib_entry [[
   - zlib <version> (<folder>), under the zlib licence of its
     LICENSE file, reproduced below.]])
set(sayvel_notice_zlib_licence LICENSE)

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

        list(GET sayvel_notice_${library}_licence 0 file)
        file(READ "${SAYVEL_JUCE_MODULES}/${folder}/${file}" licence)
        set(title "${library} (${folder}/${file})")
        list(LENGTH sayvel_notice_${library}_licence parts)
        if(parts EQUAL 3)
            list(GET sayvel_notice_${library}_licence 1 first)
            list(GET sayvel_notice_${library}_licence 2 next)
            string(REGEX MATCH "\n${first}\n.*\n${next}\n" section "${licence}")
            if(NOT section)
                message(FATAL_ERROR "${SAYVEL_JUCE_MODULES}/${folder}/${file} has no section ${first} before ${next}")
            endif()
            string(REGEX REPLACE "\n${next}\n$" "" licence "${section}")
            set(title "${library} (${folder}/${file}, its section ${first})")
        endif()
        string(STRIP "${licence}" licence)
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
