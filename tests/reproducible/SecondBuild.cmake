# SPDX-License-Identifier: BSD-2-Clause
# cmake -DSOURCE_DIR=... -DFIRST=<image build> -DSECOND=<scratch directory>
#       -DCONFIGURE_ARGS=<list> -DIMAGES=<images of FIRST> -P SecondBuild.cmake
# Builds the images again in SECOND, from nothing, and compares each with its copy in FIRST;
# no image may name the source or a build directory (in assertion texts, say), which would tie
# its bytes to where it was built. The scratch directory is removed when every image passes and
# kept for a look when not. CMAKE_BUILD_PARALLEL_LEVEL, in the environment, sets the build's jobs.
file(REMOVE_RECURSE ${SECOND})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SECOND} ${CONFIGURE_ARGS}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SECOND} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(FAULTS)
foreach(IMAGE IN LISTS IMAGES)
  file(RELATIVE_PATH NAME ${FIRST} ${IMAGE})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${SECOND}/${NAME}
                  RESULT_VARIABLE DIFFERENT)
  if(DIFFERENT)
    list(APPEND FAULTS "${NAME} differs between ${FIRST} and ${SECOND}")
  endif()
  file(STRINGS ${IMAGE} TEXTS)
  foreach(DIRECTORY IN ITEMS ${SOURCE_DIR} ${FIRST})
    string(FIND "${TEXTS}" "${DIRECTORY}" AT)
    if(NOT AT EQUAL -1)
      list(APPEND FAULTS "${NAME} names ${DIRECTORY}")
    endif()
  endforeach()
endforeach()
if(FAULTS)
  list(JOIN FAULTS "\n  " TEXT)
  message(FATAL_ERROR "not reproducible:\n  ${TEXT}")
endif()
file(REMOVE_RECURSE ${SECOND})
