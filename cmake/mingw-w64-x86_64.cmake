# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DKAVREL_QT_MINGW=<a Qt 6 for MinGW-w64>     (or -DKAVREL_CORE_ONLY=ON without Qt)
#
# scripts/test-windows configures it so. KAVREL_QT_MINGW is the Qt's folder (the one with
# bin/Qt6Core.dll and lib/cmake/Qt6); its Linux tools (moc, rcc, uic) of the same version are
# in its host/ folder unless KAVREL_QT_HOST names them.
#
# The posix thread model is the one whose libstdc++ has std::thread and std::mutex. Programs
# use the MinGW runtime as DLLs (libgcc_s_seh-1, libstdc++-6, libwinpthread-1), the same
# runtime the Qt DLLs use, so one copy of it is in the process; the build puts them beside
# the programs (packaging/windows.cmake). Its long double is the x87 80-bit extended format,
# as the core requires; nothing here may change that (no -mlong-double-64).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVREL_MINGW_TRIPLET}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KAVREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for MinGW: its packages are searched inside the find root like the MinGW headers.
if(KAVREL_QT_MINGW)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KAVREL_QT_MINGW})
  list(APPEND CMAKE_PREFIX_PATH ${KAVREL_QT_MINGW})
  if(NOT KAVREL_QT_HOST)
    set(KAVREL_QT_HOST ${KAVREL_QT_MINGW}/host)
  endif()
  set(QT_HOST_PATH ${KAVREL_QT_HOST} CACHE PATH "Qt's tools for the build machine")
  set(QT_HOST_PATH_CMAKE_DIR ${KAVREL_QT_HOST}/lib/cmake CACHE PATH "Their CMake packages")
endif()

# CTest runs the cross-built tests through Wine when it is there.
find_program(KAVREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KAVREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVREL_WINE})
endif()
