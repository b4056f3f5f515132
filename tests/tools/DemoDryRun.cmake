# SPDX-License-Identifier: BSD-2-Clause
# The demo's closing section (scripts/demo-dry-run) on the sample OpRegion: it must show a
# successful GetVbtData, Vantrel's line for it and a verdict that says it works.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DFIXTURE=<opregion-fixture> -DWORK=<dir>
#         -P DemoDryRun.cmake
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FIXTURE} opregion ${WORK}/sample.bin COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${SOURCE_DIR}/scripts/demo-dry-run ${BUILD_DIR} ${WORK}/sample.bin
                RESULT_VARIABLE STATUS OUTPUT_VARIABLE TEXT ERROR_VARIABLE TEXT)
message("${TEXT}")
if(NOT STATUS EQUAL 0)
  message(FATAL_ERROR "the demo's dry run exited with ${STATUS}")
endif()
foreach(EXPECTED IN ITEMS "\n  GetVbtData: EFI_SUCCESS, VBT copy at 0x"
                          "\n    brivok Vantrel GetVbtData: VBT Version 228 size 0x1000\n"
                          "\n  Verdict:\n    VBT: a graphics output driver gets a usable VBT: "
                          "\n    A graphics output driver would get a usable VBT, and every \
placement succeeded: exit status 0.\n")
  string(FIND "${TEXT}" "${EXPECTED}" AT)
  if(AT EQUAL -1)
    message(FATAL_ERROR "the demo's dry run does not show: ${EXPECTED}")
  endif()
endforeach()
if(TEXT MATCHES "Sanitizer|runtime error:")
  message(FATAL_ERROR "the demo's dry run printed a sanitizer report")
endif()
