# Installs the page's npm packages with `npm ci` unless node_modules already holds what
# package-lock.json lists (npm's own record, node_modules/.package-lock.json, is newer), so
# several build folders share one install and none wipes it needlessly.
#   cmake -DNPM=<npm> -DWEB_DIR=<web> -P NpmInstall.cmake
set(record ${WEB_DIR}/node_modules/.package-lock.json)
if(EXISTS ${record} AND NOT ${WEB_DIR}/package-lock.json IS_NEWER_THAN ${record})
  return()
endif()
message(STATUS "npm ci in ${WEB_DIR}")
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${WEB_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${WEB_DIR}")
endif()
file(TOUCH ${record})
