# Run by ctest: configures tests/subproject, a host that adds the library's
# sources as a subdirectory, and checks that it gets the library alone.
#   -DLIBRARY_DIR -DSOURCE_DIR -DWORK_DIR -DCXX -DGENERATOR
foreach(var LIBRARY_DIR SOURCE_DIR WORK_DIR CXX GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "subproject check: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DORB_SOURCE_DIR=${LIBRARY_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "subproject check: configuring the host failed (${result}):\n${output}")
endif()
foreach(option ORB_BUILD_TESTS ORB_BUILD_TOOLS)
  if(NOT output MATCHES "-- ${option}=OFF\n")
    message(FATAL_ERROR "subproject check: ${option} is not OFF in a host project:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
