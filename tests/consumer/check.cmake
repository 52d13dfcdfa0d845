# Run by ctest: installs the build into a fresh prefix and builds and runs the
# consumer project against it, first through find_package, then through
# pkg-config.
#   -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DCONFIG -DLIBDIR -DCXX -DGENERATOR
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR CXX GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consumer check: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "consumer check: '${command}' failed (${result}):\n${output}")
  endif()
  set(last_output "${output}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

foreach(file
    include/OrbNetworking/Networking/Networking.h
    include/OrbNetworking/Networking/Version.h
    include/OrbNetworking/Utility/NotNull.h
    ${LIBDIR}/cmake/OrbNetworking/OrbNetworkingConfig.cmake
    ${LIBDIR}/pkgconfig/orbnetworking.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "consumer check: ${file} is not installed")
  endif()
endforeach()
file(GLOB sonames ${prefix}/${LIBDIR}/libOrbNetworking.so.*)
if(NOT sonames)
  message(FATAL_ERROR "consumer check: no versioned libOrbNetworking.so.* installed")
endif()

# The installed orbfetch finds the installed library on its own.
if(EXISTS ${prefix}/bin/orbfetch)
  run(${prefix}/bin/orbfetch --version)
  execute_process(COMMAND ldd ${prefix}/bin/orbfetch OUTPUT_VARIABLE ldd_output)
  if(NOT ldd_output MATCHES "libOrbNetworking[^\n]*=> ${prefix}/")
    message(FATAL_ERROR "consumer check: the installed orbfetch does not load the installed library:\n${ldd_output}")
  endif()
endif()

# Through the CMake package. Only the fresh prefix is searched, never the
# build tree or a package registry.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
message(STATUS "find_package: ${last_output}")

# Through pkg-config, with the compiler alone.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs orbnetworking)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${PKG_CONFIG} --variable=libdir orbnetworking)
string(STRIP "${last_output}" libdir)
if(NOT libdir STREQUAL "${prefix}/${LIBDIR}")
  message(FATAL_ERROR "consumer check: pkg-config libdir is '${libdir}', not '${prefix}/${LIBDIR}'")
endif()
run(${CXX} -std=c++17 ${SOURCE_DIR}/main.cpp -o ${WORK_DIR}/consumer-pkgconfig
  ${flags} -Wl,-rpath,${libdir})
run(${WORK_DIR}/consumer-pkgconfig)
message(STATUS "pkg-config: ${last_output}")
