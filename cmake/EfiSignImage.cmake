# SPDX-License-Identifier: BSD-2-Clause
# Authenticode signing of linked images for UEFI Secure Boot, with sbsigntool. Signing is a step
# after linking that writes a second file: the unsigned image stays where it was, so that image
# comparisons (a reproducible build, a ROM of unsigned images) never see sbsign's signing time.

# efi_sign_image(<target> INPUT <image> OUTPUT <signed image> KEY <key.pem> CERT <cert.pem>
#                [DEPENDS <targets or files>...])
# Adds <target>, built by default, that signs INPUT with KEY and CERT into OUTPUT and then checks
# the signature against CERT, so that a key that does not match its certificate fails the build.
function(efi_sign_image TARGET)
  cmake_parse_arguments(SIGN "" "INPUT;OUTPUT;KEY;CERT" "DEPENDS" ${ARGN})
  find_program(EFI_SBSIGN sbsign REQUIRED)
  find_program(EFI_SBVERIFY sbverify REQUIRED)
  get_filename_component(OUTPUT_DIR ${SIGN_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${SIGN_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OUTPUT_DIR}
    COMMAND ${EFI_SBSIGN} --key ${SIGN_KEY} --cert ${SIGN_CERT} --output ${SIGN_OUTPUT}
            ${SIGN_INPUT}
    COMMAND ${EFI_SBVERIFY} --cert ${SIGN_CERT} ${SIGN_OUTPUT}
    DEPENDS ${SIGN_INPUT} ${SIGN_KEY} ${SIGN_CERT} ${SIGN_DEPENDS}
    COMMENT "Signing ${SIGN_OUTPUT}"
    VERBATIM)
  add_custom_target(${TARGET} ALL DEPENDS ${SIGN_OUTPUT})
endfunction()
