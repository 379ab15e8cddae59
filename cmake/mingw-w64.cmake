# Cross-building the Windows program (x86-64) on Debian with MinGW-w64.
#
# The -posix compilers: the -win32 thread model has no std::thread or
# std::mutex, which the framework uses. Libraries and headers come from the
# MinGW sysroot and from the prefix where scripts/windows.sh cross-builds the
# image codecs (QUEN_WIN_DEPS); programs (juceaide, python) from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QUEN_WIN_DEPS)
  if(DEFINED ENV{QUEN_WIN_DEPS})
    set(QUEN_WIN_DEPS $ENV{QUEN_WIN_DEPS})
  else()
    get_filename_component(QUEN_WIN_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix ABSOLUTE)
  endif()
endif()
# try_compile runs this file again: hand the value on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUEN_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUEN_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The framework's package is the host's (its juceaide runs here); CMake does
# not look in the multiarch folder for a Windows target.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "")

# lld links a framework program in about a second (GNU ld: minutes). GCC only
# uses it through /usr/bin/x86_64-w64-mingw32-ld.lld (scripts/windows.sh).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -static -static-libgcc -static-libstdc++")

# CTest runs the .exe tests under Wine (scripts/wine-run.sh picks the prefix).
get_filename_component(_quen_wine_run ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_quen_wine_run})

# Header-only host libraries, without the host's include folder.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows)
