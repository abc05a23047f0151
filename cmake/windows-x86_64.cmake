# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# variant: the win32 one has no std::mutex or std::condition_variable).
#
#   cmake -S . -B build-windows --toolchain cmake/windows-x86_64.cmake
#
# Programs are linked statically, so that they need no DLL beside the system's.
# Tests run under Wine through scripts/wine-run (CTest's emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESORA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESORA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESORA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TESORA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESORA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# This GCC 12 warns falsely (-Wrestrict) inside std::string's operator+ when
# it inlines it (GCC bug 105329), and warnings are errors.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# Test programs and the programs the end-to-end tests start run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
