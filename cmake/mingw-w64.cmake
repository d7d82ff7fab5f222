# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles for 64-bit Windows with Debian's mingw-w64, in its POSIX-threads flavour (Qt
# needs std::thread and friends, which the win32 flavour lacks). Libraries are looked for in the
# prefix that scripts/windows-deps fills: ZORVEL_WINDOWS_PREFIX, or the prefix below
# ZORVEL_WINDOWS_CACHE, or ~/.cache/zorvel/windows/prefix.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQT_HOST_PATH=/usr ...

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVEL_MINGW_TRIPLE}-windres)

# The environment reaches try_compile projects too, where cache variables do not.
if(NOT ZORVEL_WINDOWS_PREFIX)
  if(DEFINED ENV{ZORVEL_WINDOWS_PREFIX})
    set(ZORVEL_WINDOWS_PREFIX "$ENV{ZORVEL_WINDOWS_PREFIX}")
  elseif(DEFINED ENV{ZORVEL_WINDOWS_CACHE})
    set(ZORVEL_WINDOWS_PREFIX "$ENV{ZORVEL_WINDOWS_CACHE}/prefix")
  else()
    set(ZORVEL_WINDOWS_PREFIX "$ENV{HOME}/.cache/zorvel/windows/prefix")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORVEL_WINDOWS_PREFIX)

# Windows headers and libraries come from the prefix and mingw-w64's own sysroot, programs
# (moc, rcc, pkg-config) from this machine.
set(CMAKE_FIND_ROOT_PATH "${ZORVEL_WINDOWS_PREFIX}" /usr/${ZORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${ZORVEL_WINDOWS_PREFIX}")

# pkg-config reads the prefix's .pc files only, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ZORVEL_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
