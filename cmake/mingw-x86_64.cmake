# Cross-compiles the module for 64-bit hosts (Debian: g++-mingw-w64-x86-64).
set(VORN_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
