# Compiles through ccache when it is installed, so a fresh clone in another folder (CI right
# after a local build) reuses the objects already built instead of compiling everything again.
# CCACHE_BASEDIR turns the checkout's absolute paths into relative ones and the debug prefix map
# keeps the checkout's folder out of the debug info, so the cache keys do not depend on where the
# checkout is. A fresh clone's headers are only seconds old, so their times are not taken as a
# sign that they changed during the compilation.
option(ZEPHLANE_CCACHE "Compile through ccache when it is installed" ON)
find_program(ZEPHLANE_CCACHE_PROGRAM ccache)

if(ZEPHLANE_CCACHE AND ZEPHLANE_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime
      ${ZEPHLANE_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
  message(STATUS "Compiling through ${ZEPHLANE_CCACHE_PROGRAM}")
endif()
