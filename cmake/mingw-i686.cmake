# Cross-compiles the module for 32-bit hosts (Debian: g++-mingw-w64-i686).
set(VORN_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
