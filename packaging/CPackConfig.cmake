# The release archive: both modules, each in a folder named for the hosts that load it, and
# the install text. Run by scripts/release.sh once both Windows builds are done.
get_filename_component(VORN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vorn2)
set(CPACK_PACKAGE_VERSION 2.0)
set(CPACK_PACKAGE_DESCRIPTION "Vorn2, a mirror filter module for 32-bit and 64-bit Photoshop-compatible hosts")
set(CPACK_PACKAGE_FILE_NAME Vorn2-2.0-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_CMAKE_GENERATOR Ninja)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${VORN_SOURCE_DIR}/build/windows;Vorn;ALL;/"
    "${VORN_SOURCE_DIR}/build/windows-x64;Vorn;ALL;/")
set(CPACK_INSTALLED_DIRECTORIES "${VORN_SOURCE_DIR}/packaging/archive;.")
set(CPACK_PACKAGE_DIRECTORY "${VORN_SOURCE_DIR}/build/release")
