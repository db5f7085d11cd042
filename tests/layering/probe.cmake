# Builds one probe target (cmake -P probe.cmake) and checks the outcome: EXPECT "found" wants the
# header to compile; EXPECT "missing" wants the build to stop because the header is not on the
# target's include path, and for no other reason. Either way the target itself must not have the
# repository root among its include folders (OWN_INCLUDES).

# The target's own sources compile through its exported folders, never through the root.
string(REPLACE "|" ";" own "${OWN_INCLUDES}")
foreach(dir IN LISTS own)
  cmake_path(SET dir NORMALIZE "${dir}/")
  cmake_path(SET root NORMALIZE "${SOURCE_DIR}/")
  if(dir STREQUAL root)
    message(FATAL_ERROR "${LAYER_TARGET} has the repository root among its include folders")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "found")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET}: ${HEADER} should compile here but did not:\n${out}")
  endif()
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET}: ${HEADER} compiled, but this layer must not reach it")
endif()
# g++ writes "HEADER: No such file or directory", clang "'HEADER' file not found".
string(FIND "${out}" "${HEADER}" at)
if(at EQUAL -1 OR NOT out MATCHES "No such file or directory|file not found")
  message(FATAL_ERROR "${TARGET}: the build failed, but not for want of ${HEADER}:\n${out}")
endif()
