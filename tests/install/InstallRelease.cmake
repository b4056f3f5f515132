# SPDX-License-Identifier: BSD-2-Clause
# cmake -DSOURCE_DIR=... -DSCRATCH=<directory> -DJOBS=<n> -DOPREGION_FIXTURE=<tool>
#       -DIMAGES=<this build's images> -P InstallRelease.cmake
# Builds the release preset in SCRATCH/build, installs it to SCRATCH/prefix, removes the build
# and moves the prefix, then runs the installed tools: help, a ROM packed from the installed
# images, and a dry run. The installed images must be this build's, byte for byte. SCRATCH is
# removed when all is well and kept for a look when not.
set(BUILD ${SCRATCH}/build)
set(PREFIX ${SCRATCH}/moved-prefix)

function(run)
  cmake_parse_arguments(RUN "" "EXPECT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE STATUS OUTPUT_VARIABLE OUT
                  ERROR_VARIABLE OUT)
  if(NOT STATUS EQUAL 0)
    message(FATAL_ERROR "${RUN_COMMAND} failed (${STATUS}):\n${OUT}")
  endif()
  if(RUN_EXPECT AND NOT OUT MATCHES "${RUN_EXPECT}")
    message(FATAL_ERROR "${RUN_COMMAND} did not say \"${RUN_EXPECT}\":\n${OUT}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset release -B ${BUILD})
run(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --parallel ${JOBS})
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SCRATCH}/prefix)
# Nothing of the build may be needed any more, nor the place the prefix was installed to.
file(REMOVE_RECURSE ${BUILD})
file(RENAME ${SCRATCH}/prefix ${PREFIX})

set(SHARE ${PREFIX}/share/quorvel-vantrel)
foreach(FILE IN ITEMS bin/igd-rom bin/igd-dryrun bin/igd-host
                     share/doc/quorvel-vantrel/user-guide.md share/doc/quorvel-vantrel/boot.svg)
  if(NOT EXISTS ${PREFIX}/${FILE})
    message(FATAL_ERROR "the install lacks ${FILE}")
  endif()
endforeach()
foreach(IMAGE IN LISTS IMAGES)
  get_filename_component(NAME ${IMAGE} NAME)
  run(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${SHARE}/${NAME})
endforeach()

run(COMMAND ${PREFIX}/bin/igd-rom --help EXPECT "igd-rom pack")
run(COMMAND ${PREFIX}/bin/igd-dryrun --help EXPECT "igd-dryrun")
run(COMMAND ${PREFIX}/bin/igd-host --help EXPECT "igd-host check")
run(COMMAND ${PREFIX}/bin/igd-rom pack --device 3e92 -o ${SCRATCH}/igd.rom ${SHARE}/Quorvel.efi
            ${SHARE}/Vantrel.efi)
# Both exit with 0 only on success: a sound ROM, and a GetVbtData that handed out a VBT.
run(COMMAND ${PREFIX}/bin/igd-rom list ${SCRATCH}/igd.rom)
run(COMMAND ${OPREGION_FIXTURE} opregion --size 0x2000 ${SCRATCH}/opregion.bin)
run(COMMAND ${PREFIX}/bin/igd-dryrun ${SCRATCH}/opregion.bin)
file(REMOVE_RECURSE ${SCRATCH})
