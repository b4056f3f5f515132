# SPDX-License-Identifier: BSD-2-Clause
# igd-rom try as a user runs it, on ROMs of Quorvel, Vantrel and the tests' VBT client, with an
# OpRegion around a raw VBT. With VbtClient the report must name every image loaded, the client
# bound to the played IGD with the VBT it got twice, Vantrel's lines and the verdict that it
# worked; with VbtClientPorts, which reads the real 00:02.0's ids through the ports and stops,
# the ids QEMU saw it read and the verdict that says so.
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

# try_client(CLIENT LINE...): packs the ROM with CLIENT last, tries it, and wants each LINE.
function(try_client CLIENT)
  run(${IGD_ROM} pack --device 3e92 -o ${WORK}/${CLIENT}.rom ${EFI_DIR}/Quorvel.efi
      ${EFI_DIR}/Vantrel.efi ${EFI_DIR}/${CLIENT}.efi)
  run(${IGD_ROM} try --opregion ${WORK}/opregion.bin --work ${WORK}/${CLIENT}
      ${WORK}/${CLIENT}.rom)
  message("${OUT}")
  set(COMMON
      "igd-rom try: ${WORK}/${CLIENT}.rom, 3 images, on the played IGD 8086:3e92 with the OpRegion"
      "  ROM image 0 (Quorvel): loaded\n" "  ROM image 1 (Vantrel): loaded\n"
      "  ROM image 2 (an EFI image): loaded\n" "graphics driver: ROM image 2 (an EFI image)\n")
  foreach(LINE IN LISTS COMMON ARGN)
    string(FIND "${OUT}" "${LINE}" AT)
    if(AT EQUAL -1)
      message(FATAL_ERROR "the report on ${CLIENT} lacks: ${LINE}")
    endif()
  endforeach()
  if(OUT MATCHES "failed checks")
    message(FATAL_ERROR "the test application found faults")
  endif()
endfunction()

run(${FIXTURE} vbt --vbt-size 0x2345 --bdb-version 251 ${WORK}/vbt.bin)
run(${FIXTURE} opregion --vbt ${WORK}/vbt.bin ${WORK}/opregion.bin)
set(VBT "VBT of 0x2345 bytes, BDB version 251")
try_client(
  VbtClient "  bound to the played IGD: yes, its Start() succeeded\n"
  "  located VANTREL_PROTOCOL: yes\n"
  "  called GetVbtData: 2 times\n    EFI_SUCCESS: ${VBT}\n    EFI_SUCCESS: ${VBT}\n"
  "    LocateProtocol(VANTREL_PROTOCOL) = EFI_SUCCESS (0x0)\n"
  "  brivok Vantrel GetVbtData: VBT Version 251 size 0x2345\n"
  "verdict: the graphics driver got the VBT from Vantrel (${VBT}): ")
try_client(
  VbtClientPorts "  bound to the played IGD: its Start() ran and gave up (ConnectController "
  "  located VANTREL_PROTOCOL: no\n" "  called GetVbtData: no\n"
  "while the IGD was connected (2 lines)\n  00:02.0 @0x0 -> 0x51b36\n  00:1f.0 @0x0 -> "
  "verdict: the driver read the device's id through port I/O and stopped, as it does when no "
  "real IGD answers: this is as far as a VM without the IGD can tell.\n")
