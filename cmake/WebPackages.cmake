# The npm packages of web/, installed into the build tree exactly as web/package-lock.json pins
# them, so that no build writes into the source tree.
#
# dunecast_npm_ci(DIR OMIT_DEV RESULT): installs them into DIR/node_modules now (at configure
# time) unless DIR already holds this lock's packages; RESULT is TRUE when they are there.
find_program(NODE_EXECUTABLE node)
find_program(NPM_EXECUTABLE npm)
set(DUNECAST_WEB_DIR ${PROJECT_SOURCE_DIR}/web)

function(dunecast_npm_ci dir omit_dev result)
  # Copied, so that a changed lock file configures again.
  configure_file(${DUNECAST_WEB_DIR}/package.json ${dir}/package.json COPYONLY)
  configure_file(${DUNECAST_WEB_DIR}/package-lock.json ${dir}/package-lock.json COPYONLY)
  file(SHA256 ${DUNECAST_WEB_DIR}/package-lock.json wanted)
  set(stamp ${dir}/node_modules/.dunecast-lock.sha256)
  if(EXISTS ${stamp})
    file(READ ${stamp} installed)
    if(installed STREQUAL wanted)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${result} FALSE PARENT_SCOPE)
  if(NOT NODE_EXECUTABLE OR NOT NPM_EXECUTABLE)
    return()
  endif()
  set(omit)
  if(omit_dev)
    set(omit --omit=dev)
  endif()
  message(STATUS "Installing the npm packages of web/ into ${dir}")
  execute_process(
    COMMAND ${NPM_EXECUTABLE} ci ${omit} --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(STATUS "npm ci failed in ${dir}:\n${output}")
    return()
  endif()
  file(WRITE ${stamp} ${wanted})
  set(${result} TRUE PARENT_SCOPE)
endfunction()
