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

# The VST3 SDK that JUCE carries, where it is and under which licence: up to 3.7 the
# interface headers under the Steinberg VST3 License or the GPL v3 and the helper
# sources under the 3-clause BSD licence their headers state; from 3.8 all of it
# under the MIT licence of its LICENSE.txt.
set(sayvel_notice_vst3_sdk_dual [[
2. The VST3 SDK <version> that JUCE carries (<folder>),
   (c) <year> Steinberg Media Technologies GmbH.
   - The interface headers (pluginterfaces/) refer to the SDK's LICENSE.txt,
     reproduced below: the Steinberg VST3 License, or alternatively the GNU
     General Public License version 3. Sayvel uses them under the GPL v3:
     section 13 of the AGPL v3 permits combining a GPL v3 work with an AGPL
     one. The GPL v3 text: on Debian /usr/share/common-licenses/GPL-3, and
     LICENSE.GPL-3 in the release archive.
   - The helper sources (base/, public.sdk/) state the 3-clause BSD licence
     in their own headers, reproduced below.
   VST is a trademark of Steinberg Media Technologies GmbH.]])
set(sayvel_notice_vst3_sdk_mit [[
2. The VST3 SDK <version> that JUCE carries (<folder>),
   (c) <year> Steinberg Media Technologies GmbH, under the MIT licence of
   its LICENSE.txt, reproduced below.
   VST is a trademark of Steinberg Media Technologies GmbH.]])

# A licence section of NOTICE: its title, underlined, and the text.
function(sayvel_licence_section title text out)
    string(LENGTH "${title}" title_length)
    string(REPEAT - ${title_length} underline)
    set(${out} "${title}\n${underline}\n\n${text}\n\n" PARENT_SCOPE)
endfunction()

function(sayvel_describe_vst3_sdk entry_out licences_out)
    set(sdk "${SAYVEL_JUCE_VST3_SDK}")
    file(STRINGS "${sdk}/pluginterfaces/vst/vsttypes.h" version REGEX "define[ \t]+kVstVersionString")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" version "${version}")
    file(READ "${sdk}/LICENSE.txt" licence)
    string(STRIP "${licence}" licence)
    if(NOT licence MATCHES "\\(c\\)[^0-9]*([0-9]+)")
        message(FATAL_ERROR "${sdk}/LICENSE.txt names no year of Steinberg's copyright")
    endif()
    set(year "${CMAKE_MATCH_1}")
    set(licence_title "VST3 SDK (${SAYVEL_JUCE_VST3_SDK_FOLDER}/LICENSE.txt)")

    # The helper sources' licence, as base/source/fobject.cpp's header states it.
    file(STRINGS "${sdk}/base/source/fobject.cpp" header LIMIT_COUNT 40)
    set(helpers "")
    set(inside OFF)
    foreach(line IN LISTS header)
        if(line MATCHES "^// \\(c\\)")
            set(inside ON)
        endif()
        if(inside AND NOT line MATCHES "^//---")
            string(REGEX REPLACE "^// ?" "" line "${line}")
            string(APPEND helpers "${line}\n")
        endif()
        if(inside AND line MATCHES "OF THE POSSIBILITY OF SUCH DAMAGE")
            break()
        endif()
    endforeach()

    if(helpers MATCHES "Redistribution and use in source and binary forms")
        set(entry "${sayvel_notice_vst3_sdk_dual}")
        sayvel_licence_section("${licence_title}" "${licence}" licences)
        string(STRIP "${helpers}" helpers)
        sayvel_licence_section("VST3 SDK, base/ and public.sdk/ (as in base/source/fobject.cpp)" "${helpers}" helper_licence)
        string(APPEND licences "${helper_licence}")
    elseif(licence MATCHES "(^|\n)MIT License\n")
        set(entry "${sayvel_notice_vst3_sdk_mit}")
        sayvel_licence_section("${licence_title}" "${licence}" licences)
    else()
        message(FATAL_ERROR "NOTICE knows no licence like that of the VST3 SDK in ${sdk} (its LICENSE.txt and base/source/fobject.cpp)")
    endif()
    string(REPLACE <version> "${version}" entry "${entry}")
    string(REPLACE <folder> "${SAYVEL_JUCE_VST3_SDK_FOLDER}" entry "${entry}")
    string(REPLACE <year> "${year}" entry "${entry}")
    set(${entry_out} "${entry}" PARENT_SCOPE)
    set(${licences_out} "${licences}" PARENT_SCOPE)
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
        sayvel_licence_section("${title}" "${licence}" section)
        string(APPEND SAYVEL_NOTICE_JUCE_COPY_LICENCES "${section}")
    endforeach()

    sayvel_describe_vst3_sdk(SAYVEL_NOTICE_VST3_SDK SAYVEL_NOTICE_VST3_SDK_LICENCES)

    # JUCE 8.0.12 split juce_audio_processors_headless off juce_audio_processors,
    # with the SDKs and the PreSonus interface.
    set(SAYVEL_NOTICE_HEADLESS_MODULE "")
    if(EXISTS "${SAYVEL_JUCE_MODULES}/juce_audio_processors_headless")
        set(SAYVEL_NOTICE_HEADLESS_MODULE "\n   juce_audio_processors_headless,")
    endif()
    file(GLOB psl RELATIVE "${SAYVEL_JUCE_MODULES}" "${SAYVEL_JUCE_MODULES}/*/format_types/pslextensions")
    set(SAYVEL_NOTICE_PSL_FOLDER "${psl}")

    set(system_libraries FreeType Fontconfig ${SAYVEL_JUCE_LINKED})
    list(POP_BACK system_libraries last)
    string(JOIN ", " SAYVEL_NOTICE_SYSTEM_LIBRARIES ${system_libraries})
    string(APPEND SAYVEL_NOTICE_SYSTEM_LIBRARIES " and ${last}")

    configure_file("${PROJECT_SOURCE_DIR}/packaging/NOTICE.in" "${target}" @ONLY)
endfunction()
