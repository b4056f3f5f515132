# SPDX-License-Identifier: BSD-2-Clause
# cmake -DSOURCE_DIR=... -DSCRATCH=<directory> -DREADELF=<llvm-readelf>
#       -DCOMPILER_CACHE=<ON|OFF> -DIMAGES=<this build's images> -P InstallRelease.cmake
# Builds the release preset in SCRATCH/build for the prefix /usr, installs it as a distribution
# package does (DESTDIR=SCRATCH/destdir), removes the build and moves the installed tree, then
# checks it: nothing outside the prefix; the README, the licence and the documents, whose links
# all lead to installed files; every tool that the guide or the README runs, stripped like the
# libraries; this build's images, byte for byte. Then the installed tools run from there: help,
# a ROM packed from the installed images, a dry run on an installed fixture's OpRegion, and
# that ROM tried in a VM.
# SCRATCH is removed when all is well and kept for a look when not. CMAKE_BUILD_PARALLEL_LEVEL,
# in the environment, sets the build's jobs; the build uses the compiler cache as the test
# build does, which leaves the installed bytes as they are.
set(BUILD ${SCRATCH}/build)
set(DESTDIR ${SCRATCH}/destdir)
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
  set(OUT "${OUT}" PARENT_SCOPE)
endfunction()

function(require FILE)
  if(NOT EXISTS ${FILE})
    message(FATAL_ERROR "the install lacks ${FILE}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset release -B ${BUILD}
            -DCMAKE_INSTALL_PREFIX=/usr -DCOMPILER_CACHE=${COMPILER_CACHE})
run(COMMAND ${CMAKE_COMMAND} --build ${BUILD})
run(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install ${BUILD})
file(GLOB OUTSIDE RELATIVE ${DESTDIR} ${DESTDIR}/*)
if(NOT OUTSIDE STREQUAL "usr")
  message(FATAL_ERROR "the install wrote outside its prefix /usr: ${OUTSIDE}")
endif()
# Nothing of the build may be needed any more, nor the place the tree was installed to.
file(REMOVE_RECURSE ${BUILD})
file(RENAME ${DESTDIR}/usr ${PREFIX})

set(DOC ${PREFIX}/share/doc/quorvel-vantrel)
set(GUIDE ${DOC}/docs/user-guide.md)
foreach(FILE IN ITEMS ${DOC}/README.md ${DOC}/LICENSE ${GUIDE})
  require(${FILE})
endforeach()
file(GLOB_RECURSE DOCUMENTS ${DOC}/*.md)
foreach(DOCUMENT IN LISTS DOCUMENTS)
  file(READ ${DOCUMENT} TEXT)
  # A bracket would upset CMake's lists: each link's "](" becomes a mark first.
  string(REPLACE "](" "<link>" TEXT "${TEXT}")
  string(REGEX MATCHALL "<link>[^)# ]+" LINKS "${TEXT}")
  get_filename_component(FOLDER ${DOCUMENT} DIRECTORY)
  foreach(LINK IN LISTS LINKS)
    string(REPLACE "<link>" "" LINKED "${LINK}")
    if(NOT LINKED MATCHES "^[a-z]+:")
      require(${FOLDER}/${LINKED})
    endif()
  endforeach()
endforeach()

# The tools that the guide and the README have users run, as build/host/tools/<name>.
file(READ ${GUIDE} TEXT)
file(READ ${DOC}/README.md README)
string(REGEX MATCHALL "build/host/tools/[a-z0-9-]+" TOOLS "${TEXT}${README}")
list(REMOVE_DUPLICATES TOOLS)
list(TRANSFORM TOOLS REPLACE "^build/host/tools/" "${PREFIX}/bin/")
file(GLOB_RECURSE LIBRARIES ${PREFIX}/lib/*.so)
foreach(BINARY IN LISTS TOOLS LIBRARIES)
  require(${BINARY})
  run(COMMAND ${READELF} --section-headers ${BINARY})
  if(OUT MATCHES "\\.symtab|\\.debug_")
    message(FATAL_ERROR "${BINARY} is not stripped")
  endif()
endforeach()
foreach(TOOL IN LISTS TOOLS)
  run(COMMAND ${TOOL} --help)
endforeach()

set(SHARE ${PREFIX}/share/quorvel-vantrel)
foreach(IMAGE IN LISTS IMAGES)
  get_filename_component(NAME ${IMAGE} NAME)
  run(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${SHARE}/${NAME})
endforeach()

run(COMMAND ${PREFIX}/bin/igd-rom --help EXPECT "igd-rom pack")
run(COMMAND ${PREFIX}/bin/igd-dryrun --help EXPECT "igd-dryrun")
run(COMMAND ${PREFIX}/bin/igd-host --help EXPECT "igd-host check")
run(COMMAND ${PREFIX}/bin/igd-rom pack --device 3e92 -o ${SCRATCH}/igd.rom ${SHARE}/Quorvel.efi
            ${SHARE}/Vantrel.efi)
# Both exit with 0 only on success: a sound ROM, and a GetVbtData that handed out a VBT with
# the stolen memory placed.
run(COMMAND ${PREFIX}/bin/igd-rom list ${SCRATCH}/igd.rom)
run(COMMAND ${PREFIX}/bin/opregion-fixture opregion --size 0x2000 ${SCRATCH}/opregion.bin)
run(COMMAND ${PREFIX}/bin/igd-dryrun --bdsm-size 64M ${SCRATCH}/opregion.bin)
# try boots the application installed beside the images, with the host's QEMU and OVMF.
find_program(QEMU qemu-system-x86_64)
if(QEMU)
  run(COMMAND ${PREFIX}/bin/igd-rom try --opregion ${SCRATCH}/opregion.bin ${SCRATCH}/igd.rom
      EXPECT "ROM image 1 \\(Vantrel\\): loaded\n.*verdict: the ROM holds no graphics driver")
endif()
file(REMOVE_RECURSE ${SCRATCH})
