# The embedded page: builds the front end in web/ with npm when a page source or the lock
# file changes (npm ci first, only when the installed packages do not match the lock file,
# see NpmInstall.cmake), then turns the built folder and the app icons into a generated C++
# source with tools/embed_page, compiled into the library zephlane_embedded. Sets
# ZEPHLANE_EMBEDDED_SOURCE. ZEPHLANE_WEB_DIST names an already built page to embed instead (no npm
# run).

set(ZEPHLANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(ZEPHLANE_WEB_DIST "" CACHE PATH "An already built page folder to embed instead of building web/")

if(ZEPHLANE_WEB_DIST)
  set(page_dist ${ZEPHLANE_WEB_DIST})
  file(GLOB_RECURSE page_outputs CONFIGURE_DEPENDS ${ZEPHLANE_WEB_DIST}/*)
else()
  if(NOT EXISTS ${ZEPHLANE_WEB_DIR}/package.json)
    message(FATAL_ERROR "web/package.json is missing; set ZEPHLANE_WEB_DIST to a built page folder")
  endif()
  find_program(ZEPHLANE_NPM npm REQUIRED)
  set(page_dist ${ZEPHLANE_WEB_DIR}/dist)
  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${ZEPHLANE_WEB_DIR}/src/* ${ZEPHLANE_WEB_DIR}/public/*)
  file(GLOB page_config CONFIGURE_DEPENDS ${ZEPHLANE_WEB_DIR}/*.html ${ZEPHLANE_WEB_DIR}/*.json
       ${ZEPHLANE_WEB_DIR}/*.ts ${ZEPHLANE_WEB_DIR}/*.js ${ZEPHLANE_WEB_DIR}/*.mjs)
  # The document is rewritten by every build, so it stands for the whole output.
  set(page_outputs ${page_dist}/index.html)
  add_custom_command(
    OUTPUT ${page_outputs}
    COMMAND ${CMAKE_COMMAND} -DNPM=${ZEPHLANE_NPM} -DWEB_DIR=${ZEPHLANE_WEB_DIR} -P
            ${CMAKE_SOURCE_DIR}/cmake/NpmInstall.cmake
    COMMAND ${ZEPHLANE_NPM} run build --silent
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/NpmInstall.cmake ${page_sources} ${page_config}
    WORKING_DIRECTORY ${ZEPHLANE_WEB_DIR}
    COMMENT "Building the page"
    VERBATIM)
endif()

# The generator takes only the two shell sources it calls, not the core: a target the page's
# commands depend on holds them back until it is built, and the page would then be built only
# after the whole core, with nothing left to compile beside it.
add_executable(zephlane_embed_page ${CMAKE_SOURCE_DIR}/tools/embed_page.cpp
               ${CMAKE_SOURCE_DIR}/src/shell/assets.cpp ${CMAKE_SOURCE_DIR}/src/shell/content_policy.cpp)
target_include_directories(zephlane_embed_page PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(zephlane_embed_page PRIVATE ${ZEPHLANE_WARNINGS})
target_link_libraries(zephlane_embed_page PRIVATE OpenSSL::Crypto)

set(ZEPHLANE_ICON_32 ${CMAKE_SOURCE_DIR}/icons/32x32.png)
set(ZEPHLANE_ICON_128 ${CMAKE_SOURCE_DIR}/icons/128x128.png)
set(ZEPHLANE_EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
add_custom_command(
  OUTPUT ${ZEPHLANE_EMBEDDED_SOURCE}
  COMMAND zephlane_embed_page ${page_dist} ${ZEPHLANE_ICON_32} ${ZEPHLANE_ICON_128} ${ZEPHLANE_EMBEDDED_SOURCE}
  DEPENDS zephlane_embed_page ${page_outputs} ${ZEPHLANE_ICON_32} ${ZEPHLANE_ICON_128}
  COMMENT "Embedding the page"
  VERBATIM)
# A library of its own, linked only into the executables: every object of a target, and of the
# targets that link it, waits for all of that target's generated sources.
add_library(zephlane_embedded STATIC ${ZEPHLANE_EMBEDDED_SOURCE})
target_include_directories(zephlane_embedded PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(zephlane_embedded PRIVATE ${ZEPHLANE_WARNINGS})
