# Configures the project afresh with BUILD_TESTING=OFF while GoogleTest and Qt Test cannot be
# found, and checks that nothing left to build links either of them.
# cmake -DSOURCE=... -DBINARY=... -DGENERATOR=... -DCC=... -DCXX=... -DGUI=... -P this file
file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
          -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DMODEL6284_GUI=${GUI}
          -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure without tests failed:\n${output}")
endif()
file(GLOB_RECURSE build_files ${BINARY}/*.ninja ${BINARY}/*/link.txt ${BINARY}/Makefile)
foreach(f ${build_files})
  file(STRINGS ${f} hits REGEX "libgtest|Qt6Test|QtTest")
  if(hits)
    message(FATAL_ERROR "${f} still builds test code: ${hits}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BINARY})
message(STATUS "configured without GoogleTest and Qt Test")
