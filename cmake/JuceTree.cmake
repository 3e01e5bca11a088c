# What the build knows of the JUCE tree it compiles: whether its VST3 factory suits
# Sayvel, its version, where it comes from, and which of libpng, libjpeg and zlib it
# compiles in from its own copies. The release files (cmake/Packaging.cmake) follow it.

# JUCE 8.0.6 to 8.0.8 list a "Plugin Compatibility Class" in the VST3 factory whatever
# the plug-in configures, and Sayvel's factory lists exactly its component and its
# controller. tools/bootstrap patches the tree it unpacks; a tree of the user's is
# checked here, before JUCE configures anything.
function(sayvel_check_juce_factory tree)
    file(STRINGS "${tree}/modules/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" listed
        REGEX "ClassEntry [{] compatibilityClass")
    if(listed)
        set(patch "${PROJECT_SOURCE_DIR}/tools/patches/juce-8.0.6-no-compatibility-class.patch")
        message(FATAL_ERROR "The JUCE tree ${tree} lists a \"Plugin Compatibility Class\" in its VST3 "
            "factory, which Sayvel's factory must not hold. Apply Sayvel's patch "
            "tools/patches/juce-8.0.6-no-compatibility-class.patch to that tree:\n"
            "  patch -d \"${tree}\" -p1 --forward < \"${patch}\"\n"
            "then configure again, or name a JUCE 8.0.9 or later.")
    endif()
endfunction()

# JUCE's own copies of the image and compression libraries: name, folder in the
# modules, header and macro holding the version. JUCE compiles a copy in when it is
# there; Debian's repack removes them and links the system's libraries instead.
set(sayvel_juce_libraries
    "libpng|juce_graphics/image_formats/pnglib|png.h|PNG_LIBPNG_VER_STRING"
    "libjpeg|juce_graphics/image_formats/jpglib|jversion.h|JVERSION"
    "zlib|juce_core/zip/zlib|zlib.h|ZLIB_VERSION")

# The first word of the string a C macro is defined to, e.g. "9f" of "9f  14-Jan-2024".
function(sayvel_read_version_macro header macro out)
    file(STRINGS "${header}" definition REGEX "^#define[ \t]+${macro}[ \t]+\"")
    if(NOT definition MATCHES "\"([^ \t\"]+)")
        message(FATAL_ERROR "${header} defines no ${macro}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Sets in the caller's scope:
#   SAYVEL_JUCE_MODULES          the tree's modules folder
#   SAYVEL_JUCE_VST3_SDK         the VST3 SDK that JUCE carries, in whichever module holds it
#   SAYVEL_JUCE_VST3_SDK_FOLDER  the same in the modules, e.g. juce_audio_processors/format_types/VST3_SDK
#   SAYVEL_JUCE_DELAYS_TEMPLATES whether a newer Clang must delay template parsing for the tree
#   SAYVEL_JUCE_VERSION          e.g. 8.0.10
#   SAYVEL_JUCE_DEBIAN_VERSION   the Debian source version of a tree unpacked by dpkg-source, else empty
#   SAYVEL_JUCE_PATCHES          Sayvel's patches (tools/patches/...) the tree carries
#   SAYVEL_JUCE_COMPILED_IN      the libraries JUCE compiles in from its own copies, by name,
#                                each with SAYVEL_JUCE_<name>_FOLDER (in the modules) and _VERSION
#   SAYVEL_JUCE_LINKED           the libraries JUCE links from the system instead, by name
function(sayvel_describe_juce tree)
    set(modules "${tree}/modules")
    set(standard_header "${modules}/juce_core/system/juce_StandardHeader.h")
    file(STRINGS "${standard_header}" numbers REGEX "^#define[ \t]+JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER)[ \t]")
    string(REGEX MATCHALL "[0-9]+" numbers "${numbers}")
    string(JOIN . version ${numbers})
    if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "${standard_header} does not give JUCE's version")
    endif()

    # 8.0.12 moved the SDK from juce_audio_processors into juce_audio_processors_headless.
    file(GLOB sdk_sources "${modules}/*/format_types/VST3_SDK/pluginterfaces/base/funknown.cpp")
    list(LENGTH sdk_sources sdk_count)
    if(NOT sdk_count EQUAL 1)
        message(FATAL_ERROR "${modules} holds ${sdk_count} VST3 SDKs (format_types/VST3_SDK in a module), not one")
    endif()
    string(REGEX REPLACE "/pluginterfaces/base/funknown.cpp$" "" sdk "${sdk_sources}")
    file(RELATIVE_PATH sdk_folder "${modules}" "${sdk}")

    # AudioPluginInstance up to 8.0.10 declares a constructor template whose body no
    # instantiation could compile; a newer Clang rejects it (22 does, 19 still accepts
    # it) unless template parsing waits for an instantiation, which never comes.
    file(GLOB plugin_instance_headers "${modules}/*/processors/juce_AudioPluginInstance.h")
    set(unparsable_template "")
    foreach(header IN LISTS plugin_instance_headers)
        file(STRINGS "${header}" unparsable_template REGEX "AudioPluginInstance [(]const short channelLayoutList")
    endforeach()

    set(debian_version "")
    if(EXISTS "${tree}/debian/changelog")
        file(STRINGS "${tree}/debian/changelog" first_entry LIMIT_COUNT 1)
        if(first_entry MATCHES "^juce \\(([^)]+)\\)")
            set(debian_version "${CMAKE_MATCH_1}")
        endif()
    endif()

    # A patch of ours that reverses cleanly is one the tree carries.
    set(patches "")
    find_program(SAYVEL_PATCH_PROGRAM patch)
    file(GLOB ours RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tools/patches/*.patch")
    foreach(patch IN LISTS ours)
        if(NOT SAYVEL_PATCH_PROGRAM)
            message(FATAL_ERROR "patch is not installed (run tools/bootstrap): it tells whether JUCE carries ${patch}")
        endif()
        execute_process(COMMAND "${SAYVEL_PATCH_PROGRAM}" -d "${tree}" -p1 -R --dry-run --force --silent
            INPUT_FILE "${PROJECT_SOURCE_DIR}/${patch}" RESULT_VARIABLE reversed OUTPUT_QUIET ERROR_QUIET)
        if(reversed EQUAL 0)
            list(APPEND patches "${patch}")
        endif()
    endforeach()

    set(compiled_in "")
    set(linked "")
    foreach(library IN LISTS sayvel_juce_libraries)
        string(REPLACE "|" ";" library "${library}")
        list(GET library 0 name)
        list(GET library 1 folder)
        list(GET library 2 header)
        list(GET library 3 macro)
        if(EXISTS "${modules}/${folder}/${header}")
            sayvel_read_version_macro("${modules}/${folder}/${header}" ${macro} library_version)
            list(APPEND compiled_in "${name}")
            set(SAYVEL_JUCE_${name}_FOLDER "${folder}" PARENT_SCOPE)
            set(SAYVEL_JUCE_${name}_VERSION "${library_version}" PARENT_SCOPE)
        else()
            list(APPEND linked "${name}")
        endif()
    endforeach()

    set(SAYVEL_JUCE_MODULES "${modules}" PARENT_SCOPE)
    set(SAYVEL_JUCE_VST3_SDK "${sdk}" PARENT_SCOPE)
    set(SAYVEL_JUCE_VST3_SDK_FOLDER "${sdk_folder}" PARENT_SCOPE)
    if(unparsable_template)
        set(SAYVEL_JUCE_DELAYS_TEMPLATES ON PARENT_SCOPE)
    else()
        set(SAYVEL_JUCE_DELAYS_TEMPLATES OFF PARENT_SCOPE)
    endif()
    set(SAYVEL_JUCE_VERSION "${version}" PARENT_SCOPE)
    set(SAYVEL_JUCE_DEBIAN_VERSION "${debian_version}" PARENT_SCOPE)
    set(SAYVEL_JUCE_PATCHES "${patches}" PARENT_SCOPE)
    set(SAYVEL_JUCE_COMPILED_IN "${compiled_in}" PARENT_SCOPE)
    set(SAYVEL_JUCE_LINKED "${linked}" PARENT_SCOPE)
    list(JOIN compiled_in ", " copies)
    list(JOIN linked ", " system)
    message(STATUS "JUCE ${version} in ${tree}: its own copies compiled in: [${copies}]; "
        "the system's libraries linked: [${system}]")
endfunction()
