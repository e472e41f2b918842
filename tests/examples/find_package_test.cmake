# Installs this build into a scratch prefix, then configures and builds the
# example plug-in on its own against the installed package, as a third-party
# plug-in would. Run with -DBINARY_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${WORK_DIR}/prefix)

# A plug-in sees the public headers and nothing of the internal/ folders.
if(NOT EXISTS ${WORK_DIR}/prefix/include/mcp/endpoint/handle_json_rpc.h)
  message(FATAL_ERROR "the public headers were not installed")
endif()
file(GLOB_RECURSE internal_headers ${WORK_DIR}/prefix/include/*)
list(FILTER internal_headers INCLUDE REGEX "/internal/")
if(internal_headers)
  message(FATAL_ERROR "internal headers were installed: ${internal_headers}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
if(NOT EXISTS ${WORK_DIR}/build/tesk_count_objects.so)
  message(FATAL_ERROR "the example plug-in was not built")
endif()
