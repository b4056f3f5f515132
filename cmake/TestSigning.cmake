# SPDX-License-Identifier: BSD-2-Clause
# The tests' signing key: Debian's snakeoil pair from the ovmf package, whose certificate
# OVMF_VARS_4M.snakeoil.fd enrols in PK, KEK and db with Secure Boot on. The key ships
# encrypted with the passphrase "snakeoil" (/usr/share/doc/ovmf/README.Debian); openssl writes
# it decrypted into the build tree, for sbsign. Anyone can download this key, so what it signs
# is trusted by the test VMs only, never by a user's machine.
include(${CMAKE_CURRENT_LIST_DIR}/EfiSignImage.cmake)

set(TEST_SIGNING_KEY_SOURCE /usr/share/ovmf/PkKek-1-snakeoil.key)
set(TEST_SIGNING_CERT_SOURCE /usr/share/ovmf/PkKek-1-snakeoil.pem)

# add_test_signed_images(<dir> IMAGES <image files>... DEPENDS <targets>...)
# Writes <dir>/db.key and <dir>/db.crt, the pair in db, and each image signed with it as
# <dir>/<name>.efi. Without the ovmf package it warns and adds nothing.
function(add_test_signed_images DIR)
  cmake_parse_arguments(TEST "" "" "IMAGES;DEPENDS" ${ARGN})
  if(NOT EXISTS ${TEST_SIGNING_KEY_SOURCE} OR NOT EXISTS ${TEST_SIGNING_CERT_SOURCE})
    message(WARNING "${TEST_SIGNING_KEY_SOURCE} or its certificate is missing (install ovmf: "
                    "scripts/install-deps); the Secure Boot scenarios will fail")
    return()
  endif()
  find_program(TEST_OPENSSL openssl REQUIRED)
  add_custom_command(
    OUTPUT ${DIR}/db.key ${DIR}/db.crt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DIR}
    COMMAND ${TEST_OPENSSL} pkey -in ${TEST_SIGNING_KEY_SOURCE} -passin pass:snakeoil -out
            ${DIR}/db.key
    COMMAND ${CMAKE_COMMAND} -E copy ${TEST_SIGNING_CERT_SOURCE} ${DIR}/db.crt
    DEPENDS ${TEST_SIGNING_KEY_SOURCE} ${TEST_SIGNING_CERT_SOURCE}
    COMMENT "Decrypting the snakeoil test key into ${DIR}"
    VERBATIM)
  add_custom_target(test_signing_key ALL DEPENDS ${DIR}/db.key ${DIR}/db.crt)
  foreach(IMAGE IN LISTS TEST_IMAGES)
    get_filename_component(NAME ${IMAGE} NAME_WE)
    efi_sign_image(test_signed_${NAME} INPUT ${IMAGE} OUTPUT ${DIR}/${NAME}.efi KEY ${DIR}/db.key
                   CERT ${DIR}/db.crt DEPENDS test_signing_key ${TEST_DEPENDS})
  endforeach()
endfunction()
