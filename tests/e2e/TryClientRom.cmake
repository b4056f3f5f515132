# SPDX-License-Identifier: BSD-2-Clause
# igd-rom try as a user runs it, on a ROM of Quorvel, Vantrel and the tests' VBT client, with
# an OpRegion around a raw VBT: the report must name every image loaded, the client bound to
# the played IGD with the VBT it got twice, Vantrel's lines and the verdict that it worked.
#   -DIGD_ROM=... -DFIXTURE=... -DEFI_DIR=... -DWORK=... -P TryClientRom.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE STATUS OUTPUT_VARIABLE OUT ERROR_VARIABLE OUT)
  if(NOT STATUS EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${STATUS}):\n${OUT}")
  endif()
  set(OUT "${OUT}" PARENT_SCOPE)
endfunction()

run(${FIXTURE} vbt --vbt-size 0x2345 --bdb-version 251 ${WORK}/vbt.bin)
run(${FIXTURE} opregion --vbt ${WORK}/vbt.bin ${WORK}/opregion.bin)
run(${IGD_ROM} pack --device 3e92 -o ${WORK}/igd.rom ${EFI_DIR}/Quorvel.efi
    ${EFI_DIR}/Vantrel.efi ${EFI_DIR}/VbtClient.efi)
run(${IGD_ROM} try --opregion ${WORK}/opregion.bin --work ${WORK}/vm ${WORK}/igd.rom)
message("${OUT}")

set(VBT "VBT of 0x2345 bytes, BDB version 251")
foreach(
  LINE IN
  ITEMS "igd-rom try: ${WORK}/igd.rom, 3 images, on the played IGD 8086:3e92 with the OpRegion"
        "  ROM image 0 (Quorvel): loaded\n"
        "  ROM image 1 (Vantrel): loaded\n"
        "  ROM image 2 (an EFI image): loaded\n"
        "graphics driver: ROM image 2 (an EFI image)\n"
        "  bound to the played IGD: yes, its Start() succeeded\n"
        "  located VANTREL_PROTOCOL: yes\n"
        "  called GetVbtData: 2 times\n    EFI_SUCCESS: ${VBT}\n    EFI_SUCCESS: ${VBT}\n"
        "    LocateProtocol(VANTREL_PROTOCOL) = EFI_SUCCESS (0x0)\n"
        "  brivok Vantrel GetVbtData: VBT Version 251 size 0x2345\n"
        "verdict: the graphics driver got the VBT from Vantrel (${VBT}): ")
  string(FIND "${OUT}" "${LINE}" AT)
  if(AT EQUAL -1)
    message(FATAL_ERROR "the report lacks: ${LINE}")
  endif()
endforeach()
if(OUT MATCHES "failed checks")
  message(FATAL_ERROR "the test application found faults")
endif()
