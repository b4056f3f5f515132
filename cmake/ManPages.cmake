# SPDX-License-Identifier: BSD-2-Clause
# With MAN_PAGES (the Debian package turns it on; it needs help2man) every program that users
# are given gets a manual page, made at build time by help2man from the program's own --help
# and --version, so that the page says what the program built says; cmake/help-for-man hands
# help2man the usage lines in the form it reads. Each page ends with the other programs and the
# installed user guide.
option(MAN_PAGES "make and install manual pages from the programs' --help (needs help2man)" OFF)

# The programs and their one-line summaries, the NAME lines of their pages and of whatis.
set(MAN_PAGE_SUMMARIES
    "igd-rom=pack UEFI drivers into a PCI option ROM, check ROMs, find a GOP driver in firmware"
    "igd-host=tell what QEMU will hand a VM of this host's Intel IGD"
    "igd-dryrun=run Quorvel and Vantrel on a simulated machine for an OpRegion"
    "opregion-fixture=write sample OpRegion and stolen-memory-size files for a VM or a dry run"
    "host-fixture=write a made-up host with an Intel IGD, for igd-host --root")

# man_pages(): a page per program above, installed in section 1.
function(man_pages)
  if(NOT MAN_PAGES)
    return()
  endif()
  find_program(HELP2MAN help2man REQUIRED)
  set(DIR ${CMAKE_BINARY_DIR}/man)
  set(PROGRAMS)
  foreach(ENTRY IN LISTS MAN_PAGE_SUMMARIES)
    string(REGEX REPLACE "=.*" "" PROGRAM "${ENTRY}")
    list(APPEND PROGRAMS ${PROGRAM})
  endforeach()
  set(GUIDE ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/quorvel-vantrel/docs/user-guide.md)
  set(PAGES)
  foreach(ENTRY IN LISTS MAN_PAGE_SUMMARIES)
    string(REGEX REPLACE "=.*" "" PROGRAM "${ENTRY}")
    string(REGEX REPLACE "^[^=]*=" "" SUMMARY "${ENTRY}")
    set(SEE_ALSO "[SEE ALSO]\n")
    set(OTHERS ${PROGRAMS})
    list(REMOVE_ITEM OTHERS ${PROGRAM})
    list(JOIN OTHERS " (1),\n.BR " SEE_ALSO_LIST)
    string(APPEND SEE_ALSO ".BR ${SEE_ALSO_LIST} (1)\n")
    string(APPEND SEE_ALSO ".PP\nThe user guide, ${GUIDE}, tells how the programs and the "
                          "drivers are used, step by step.\n")
    file(CONFIGURE OUTPUT ${DIR}/${PROGRAM}.h2m CONTENT "${SEE_ALSO}" @ONLY)
    # help2man runs one executable: this one hands it the program's output as it reads it.
    string(CONCAT WRAPPER "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/cmake/help-for-man' "
                          "'$<TARGET_FILE:${PROGRAM}>' \"$@\"\n")
    file(GENERATE OUTPUT ${DIR}/${PROGRAM}.help CONTENT "${WRAPPER}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    add_custom_command(
      OUTPUT ${DIR}/${PROGRAM}.1
      COMMAND ${HELP2MAN} --no-info --name ${SUMMARY}
              --include ${DIR}/${PROGRAM}.h2m --output ${DIR}/${PROGRAM}.1 ${DIR}/${PROGRAM}.help
      DEPENDS ${PROGRAM} ${DIR}/${PROGRAM}.h2m ${PROJECT_SOURCE_DIR}/cmake/help-for-man
      COMMENT "Manual page of ${PROGRAM}" VERBATIM)
    list(APPEND PAGES ${DIR}/${PROGRAM}.1)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${PAGES})
  install(FILES ${PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
