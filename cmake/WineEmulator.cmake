# The test programs of a Windows cross-build run under Wine: CMake's
# cross-compiling emulator is a wrapper (cmake/wine-run.sh.in) that prepares
# the build's own Wine prefix and runs the program in it.
find_program(ORB_WINE wine)
find_program(ORB_WINESERVER wineserver)
if(NOT ORB_WINE)
  message(WARNING "wine not found (scripts/windows-deps.sh installs it): the tests cannot run")
  return()
endif()

# Wine's search path, in its own spelling (drive Z: is the root).
function(orb_wine_path out)
  set(result "")
  foreach(folder IN LISTS ARGN)
    string(REPLACE "/" "\\" folder "${folder}")
    list(APPEND result "Z:${folder}")
  endforeach()
  list(JOIN result ";" result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Where the GCC runtime DLLs of this compiler are.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE ORB_STDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE ORB_WINPTHREAD_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${ORB_WINPTHREAD_DLL}")
  set(ORB_WINPTHREAD_DLL /usr/${ORB_MINGW_TRIPLE}/lib/libwinpthread-1.dll)
endif()
get_filename_component(ORB_GCC_RUNTIME_DIR ${ORB_STDCXX_DLL} DIRECTORY)
get_filename_component(ORB_WINPTHREAD_DIR ${ORB_WINPTHREAD_DLL} DIRECTORY)
set(ORB_RUNTIME_DLLS ${ORB_GCC_RUNTIME_DIR}/libgcc_s_dw2-1.dll ${ORB_STDCXX_DLL} ${ORB_WINPTHREAD_DLL})

orb_wine_path(ORB_WINE_PATH ${PROJECT_BINARY_DIR}/bin ${ORB_GCC_RUNTIME_DIR} ${ORB_WINPTHREAD_DIR})
set(ORB_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine/prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine/wine-run.sh
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine/wine-run.sh)
