# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE): the Debian package
# installs its component into /usr, the archive holds its own under one top folder.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_SAYVEL_BINARY_DIR};Sayvel;deb;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_SAYVEL_BINARY_DIR};Sayvel;archive;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
