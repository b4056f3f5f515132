# SPDX-License-Identifier: BSD-2-Clause
# With COMPILER_CACHE (the host and efi presets set it, and it needs ccache) compilations go
# through ccache, with the source tree as its base directory: ccache then hashes paths inside
# the tree relative to the build directory, so that a clone in another folder hits the same
# entries. It is off unless asked for: ccache fails where it cannot write its cache, as in a
# distribution's package build, whose HOME is no directory. The objects must not depend on
# where they were built either: the build directory is left out of debug information, and
# __FILE__ reads relative to the repository whether ccache passed the source path on absolute
# or relative.
option(COMPILER_CACHE "compile through ccache" OFF)
if(COMPILER_CACHE)
  find_program(CCACHE_PROGRAM ccache)
  if(NOT CCACHE_PROGRAM)
    message(STATUS "No ccache: compiling without a compiler cache")
  endif()
endif()
if(COMPILER_CACHE AND CCACHE_PROGRAM)
  # ccache before 4.8 takes its settings from the environment only. It leaves the prefix maps
  # below out of its keys, so this file, which decides them, goes into every key instead. In
  # depend mode a miss costs no extra preprocessor run: the compiler's -MD list of headers
  # makes the key.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_DEPEND=1
      CCACHE_EXTRAFILES=${CMAKE_CURRENT_LIST_FILE} ${CCACHE_PROGRAM})
endif()

add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
file(RELATIVE_PATH SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" SOURCE_FROM_BUILD "${SOURCE_FROM_BUILD}")
if(SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${SOURCE_FROM_BUILD}/=)
endif()
