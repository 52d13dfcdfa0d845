# Install rules, the CMake package and the pkg-config file.
#
# Consumers get the headers under <prefix>/include/OrbNetworking and keep
# writing #include <Networking/Url/Url.h>; only the shared library is
# installed, so libcurl, glog and RE2 stay private link dependencies that a
# consumer neither needs headers for nor links against.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORB_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/OrbNetworking)
set(ORB_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrbNetworking)

# The public headers, one a line (Networking/Version.h is generated below).
# The source folders also hold internal headers, so these are copied into
# ORB_PUBLIC_INCLUDE_DIR, the shared library's only include directory, beside
# the generated ones. configure_file makes each a configure dependency: an
# edited header is copied again by the next build.
set(ORB_PUBLIC_HEADERS
  Networking/Networking.h
  Networking/Export.h
  Networking/Url/Url.h
  Networking/Url/FormEncoding.h
  Networking/Http/CaseInsensitiveCompare.h
  Networking/Http/ClientSettings.h
  Networking/Http/HttpClient.h
  Networking/Http/Request.h
  Networking/Http/Response.h
  Networking/Http/TransferLoop.h
  Networking/CookieJar/CookieJar.h
  Networking/CookieJar/BrowserCookieJar.h
  Networking/Adapters/Adapters.h
  Networking/NativeProxyProvider/NativeProxyProvider.h
  Utility/NotNull.h
)
configure_file(${PROJECT_SOURCE_DIR}/Networking/Version.h.in
  ${ORB_PUBLIC_INCLUDE_DIR}/Networking/Version.h @ONLY)
set(ORB_STAGED_HEADERS ${ORB_PUBLIC_INCLUDE_DIR}/Networking/Version.h)
foreach(header IN LISTS ORB_PUBLIC_HEADERS)
  configure_file(${PROJECT_SOURCE_DIR}/${header} ${ORB_PUBLIC_INCLUDE_DIR}/${header} COPYONLY)
  list(APPEND ORB_STAGED_HEADERS ${ORB_PUBLIC_INCLUDE_DIR}/${header})
endforeach()
# A header taken off the list must not stay reachable from an older configure.
file(GLOB_RECURSE ORB_STALE_HEADERS ${ORB_PUBLIC_INCLUDE_DIR}/*)
list(REMOVE_ITEM ORB_STALE_HEADERS ${ORB_STAGED_HEADERS})
if(ORB_STALE_HEADERS)
  file(REMOVE ${ORB_STALE_HEADERS})
endif()
target_sources(OrbNetworking PUBLIC FILE_SET HEADERS
  BASE_DIRS ${ORB_PUBLIC_INCLUDE_DIR}
  FILES ${ORB_STAGED_HEADERS})
# With the tests, each public header is also compiled alone in a file of its
# own: one that needs an include it lacks, or includes an internal header,
# fails the build.
set_target_properties(OrbNetworking PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)
if(ORB_BUILD_TESTS)
  add_custom_target(OrbPublicHeadersStandAlone ALL)
  add_dependencies(OrbPublicHeadersStandAlone OrbNetworking_verify_interface_header_sets)
endif()

# The public headers are C++17; consumers inherit the requirement.
target_compile_features(OrbNetworking PUBLIC cxx_std_17)

install(TARGETS OrbNetworking EXPORT OrbNetworkingTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  FILE_SET HEADERS DESTINATION ${ORB_INSTALL_INCLUDEDIR} COMPONENT Development)

install(EXPORT OrbNetworkingTargets
  NAMESPACE OrbNetworking::
  DESTINATION ${ORB_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/OrbNetworkingConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrbNetworkingConfig.cmake
  INSTALL_DESTINATION ${ORB_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/OrbNetworkingConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/OrbNetworkingConfig.cmake
  ${PROJECT_BINARY_DIR}/OrbNetworkingConfigVersion.cmake
  DESTINATION ${ORB_INSTALL_CMAKEDIR}
  COMPONENT Development)

# pkg-config wants absolute directories, and the prefix is known only when
# installing (cmake --install --prefix may differ from the configured one), so
# the file is written in two steps: now with everything but the prefix, at
# install time with it.
foreach(kind INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ORB_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ORB_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(ORB_PC_PREFIX "@ORB_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orbnetworking.pc.in
  ${PROJECT_BINARY_DIR}/packaging/orbnetworking.pc.in @ONLY)
install(CODE "
  set(ORB_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/packaging/orbnetworking.pc.in\"
    \"${PROJECT_BINARY_DIR}/packaging/orbnetworking.pc\" @ONLY)
  " COMPONENT Development)
install(FILES ${PROJECT_BINARY_DIR}/packaging/orbnetworking.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# What a Windows host ships beside OrbNetworking.dll: the GCC runtime the DLL
# was linked against (its dependencies are inside it).
if(WIN32 AND ORB_RUNTIME_DLLS)
  install(FILES ${ORB_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  set(ORB_SHIPPED_DLLS OrbNetworking.dll)
  foreach(dll IN LISTS ORB_RUNTIME_DLLS)
    get_filename_component(name ${dll} NAME)
    list(APPEND ORB_SHIPPED_DLLS ${name})
  endforeach()
  list(JOIN ORB_SHIPPED_DLLS " " ORB_SHIPPED_DLLS)
  install(CODE "message(STATUS \"A host ships these DLLs from bin/: ${ORB_SHIPPED_DLLS}\")"
    COMPONENT Runtime)
endif()

# The consumer check installs into a fresh prefix inside the build tree and
# builds tests/consumer against it, once through find_package and once
# through pkg-config. (Not for a cross-build: the consumer is configured for
# the build machine.)
if(ORB_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME PackagingConsumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/consumer
      -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-check
      -DCONFIG=$<CONFIG>
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${PROJECT_SOURCE_DIR}/tests/consumer/check.cmake)
  set_tests_properties(PackagingConsumer PROPERTIES TIMEOUT 300)

  # Added by another project, the library comes without its tests and tools.
  add_test(NAME PackagingSubproject
    COMMAND ${CMAKE_COMMAND}
      -DLIBRARY_DIR=${PROJECT_SOURCE_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/subproject
      -DWORK_DIR=${PROJECT_BINARY_DIR}/subproject-check
      -DCXX=${CMAKE_CXX_COMPILER}
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${PROJECT_SOURCE_DIR}/tests/subproject/check.cmake)
  set_tests_properties(PackagingSubproject PROPERTIES TIMEOUT 300)
endif()
