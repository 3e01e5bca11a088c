# Release packages, built by `make package` (CPack): a Debian package that installs
# into /usr, and a tar.gz of the bundle for other distributions. Their files are
# install components of their own, left out of a plain `cmake --install`, so that
# `make install` still puts only the bundle into SAYVEL_VST3_INSTALL_DIR.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

# Sayvel publishes no e-mail address, so the default is one that cannot be delivered.
set(SAYVEL_PACKAGE_MAINTAINER "Yxol <sayvel@yxol.invalid>" CACHE STRING
    "The Maintainer field of the Debian package and its changelog")

set(sayvel_vst3_arch "${JUCE_TARGET_ARCHITECTURE}-linux")

# Debian keeps the changelog and the man page compressed (gzip -9n: no name, no time).
function(sayvel_gzip source target)
    execute_process(COMMAND gzip -9n INPUT_FILE "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

configure_file(packaging/changelog.in "${sayvel_packaging}/changelog" @ONLY)
sayvel_gzip("${sayvel_packaging}/changelog" "${sayvel_packaging}/changelog.Debian.gz")
sayvel_gzip("${sayvel_packaging}/sayvel-render.1" "${sayvel_packaging}/sayvel-render.1.gz")
sayvel_gzip("${sayvel_packaging}/sayvel-live.1" "${sayvel_packaging}/sayvel-live.1.gz")

# The notices name the JUCE being compiled and what it compiles in (cmake/Notice.cmake).
include(cmake/Notice.cmake)
sayvel_write_notice("${sayvel_packaging}/NOTICE")

# Debian has no shared copy of the AGPL, so its text follows the notices.
file(READ "${sayvel_packaging}/NOTICE" sayvel_notice)
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" sayvel_licence)
file(WRITE "${sayvel_packaging}/copyright" "${sayvel_notice}\nGNU Affero General Public License, version 3 (LICENSE)\n"
    "------------------------------------------------------\n\n${sayvel_licence}")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")

# Hardened as Debian builds its binaries: checked string and memory functions in the
# plug-in's code and JUCE (the glibc checks need an optimised build), and the shipped
# binaries bound at load time with read-only relocations. Sanitized builds go without:
# the checked functions would hide their accesses from AddressSanitizer.
if(NOT SAYVEL_SANITIZE)
    target_compile_options(Sayvel PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_compile_options(sayvel-render PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_compile_options(sayvel-live PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
foreach(shipped Sayvel_VST3 sayvel-render sayvel-live)
    target_link_options(${shipped} PRIVATE -Wl,-z,relro,-z,now)
endforeach()

# The bundle as install rules of one component: the module goes through install(TARGETS),
# so that CPack strips it, with the permissions of a library that is loaded, not run.
function(sayvel_install_bundle destination component)
    install(TARGETS Sayvel_VST3
        LIBRARY DESTINATION "${destination}/Sayvel.vst3/Contents/${sayvel_vst3_arch}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(DIRECTORY "${sayvel_vst3_bundle}/Contents/Resources"
        DESTINATION "${destination}/Sayvel.vst3/Contents"
        COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

sayvel_install_bundle(lib/vst3 deb)
install(TARGETS sayvel-render RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES README.md "${sayvel_packaging}/copyright" "${sayvel_packaging}/changelog.Debian.gz"
    DESTINATION share/doc/sayvel COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${sayvel_packaging}/sayvel-render.1.gz" DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${SAYVEL_WEB_PAGE}" DESTINATION share/sayvel COMPONENT deb EXCLUDE_FROM_ALL)

# sayvel-live, with its man page, and the menu entry and icon that desktops look for.
install(TARGETS sayvel-live RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${sayvel_packaging}/sayvel-live.1.gz" DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/sayvel-live.desktop DESTINATION share/applications COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${sayvel_packaging}/sayvel-live.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT deb EXCLUDE_FROM_ALL)

# The archive holds the licences that the Debian package finds in common-licenses.
sayvel_install_bundle(. archive)
install(FILES README.md LICENSE "${sayvel_packaging}/NOTICE" "${SAYVEL_WEB_PAGE}" DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(TARGETS sayvel-render sayvel-live RUNTIME DESTINATION bin COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES "${sayvel_packaging}/sayvel-render.1" "${sayvel_packaging}/sayvel-live.1" DESTINATION share/man/man1 COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES packaging/sayvel-live.desktop DESTINATION share/applications COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES "${sayvel_packaging}/sayvel-live.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION . RENAME LICENSE.GPL-3 COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES /usr/share/common-licenses/Apache-2.0 DESTINATION . RENAME LICENSE.Apache-2.0 COMPONENT archive EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME sayvel)
set(CPACK_PACKAGE_VENDOR Yxol)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guitar effect (VST3) that says a word at the end of each note")
set(CPACK_PACKAGE_DESCRIPTION [[
Sayvel is a VST3 effect for a guitar track. It listens to what you play, and
the moment a note is over it says a word out loud, in American English: a
one-syllable word after a short note, two syllables after a medium one, three
after a long held note. Four knobs set how hard it listens, how loud a note
has to be, the loudness of the words and how much guitar comes through. It
works in hosts that read /usr/lib/vst3, such as Ardour, Carla, Reaper or
Bitwig Studio. The package also holds sayvel-render, which plays a WAV file
through the plug-in without a host, and sayvel-live, which plays the guitar
through it on a JACK server or an ALSA device, in the plug-in's own window,
and /usr/share/sayvel/sayvel.html, the plug-in in a web page that opens from
disk in a browser.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_FILE_NAME "sayvel-${PROJECT_VERSION}-linux-${JUCE_TARGET_ARCHITECTURE}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SAYVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Which component and prefix each generator packs: cmake/PackageLayout.cmake.
set(CPACK_SAYVEL_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageLayout.cmake")

include(CPack)
