# Cross-build for 32-bit Windows with Debian's mingw-w64 compilers.
#
# The -posix compilers are the ones with std::thread and std::mutex (GCC 12's
# win32 thread model has neither). The dependencies come from
# scripts/windows-deps.sh; ORB_WINDOWS_DEPS names their prefix (default: the
# one that script built last). Tests run under Wine, through the emulator that
# cmake/WineEmulator.cmake sets up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORB_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${ORB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORB_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORB_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORB_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# time_t stays as mingw-w64 has it on i686, 32 bits: its 64-bit form
# (__MINGW_USE_VC2005_COMPAT) breaks winpthread's clock_gettime and nanosleep,
# which libstdc++'s steady_clock and sleep_for use. The library keeps its
# times in 64 bits (std::chrono, _mkgmtime64) instead, so dates after 2038
# hold.
# The GCC runtime stays in its DLLs (libgcc_s_dw2-1, libstdc++-6, libwinpthread-1),
# installed beside OrbNetworking.dll: C++ objects and exceptions cross the DLL
# boundary, and with GCC's DWARF unwinder they need one runtime shared by the
# host and the library.
if(NOT ORB_WINDOWS_DEPS AND DEFINED ENV{ORB_WINDOWS_DEPS})
  set(ORB_WINDOWS_DEPS $ENV{ORB_WINDOWS_DEPS})
endif()
if(NOT ORB_WINDOWS_DEPS)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(ORB_WINDOWS_DEPS $ENV{XDG_CACHE_HOME}/orbnetworking-windows-deps/current)
  else()
    set(ORB_WINDOWS_DEPS $ENV{HOME}/.cache/orbnetworking-windows-deps/current)
  endif()
endif()
set(ORB_WINDOWS_DEPS ${ORB_WINDOWS_DEPS} CACHE PATH "Prefix of the Windows dependencies (scripts/windows-deps.sh)")
# Kept for try_compile projects, which see only the toolchain file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORB_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${ORB_WINDOWS_DEPS} /usr/${ORB_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH ${ORB_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${ORB_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

