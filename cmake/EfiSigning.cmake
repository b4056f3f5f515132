# SPDX-License-Identifier: BSD-2-Clause
# The efi build's signing option: EFI_SIGNING_KEY and EFI_SIGNING_CERT name an unencrypted PEM
# private key and its PEM certificate; when both are set, Quorvel and Vantrel are also written
# signed, as signed/<name>.efi beside the unsigned <name>.efi. Off (empty) by default.
include(${CMAKE_CURRENT_LIST_DIR}/EfiSignImage.cmake)

set(EFI_SIGNING_KEY "" CACHE FILEPATH "PEM private key that signs the driver images (empty: none)")
set(EFI_SIGNING_CERT "" CACHE FILEPATH "PEM certificate of EFI_SIGNING_KEY")
if(NOT EFI_SIGNING_KEY STREQUAL "" OR NOT EFI_SIGNING_CERT STREQUAL "")
  if(EFI_SIGNING_KEY STREQUAL "" OR EFI_SIGNING_CERT STREQUAL "")
    message(FATAL_ERROR "set both EFI_SIGNING_KEY and EFI_SIGNING_CERT, or neither")
  endif()
  foreach(FILE IN ITEMS ${EFI_SIGNING_KEY} ${EFI_SIGNING_CERT})
    if(NOT EXISTS ${FILE})
      message(FATAL_ERROR "${FILE}: no such file")
    endif()
  endforeach()
endif()

# Signs each named driver image into signed/<name>.efi when the option is set.
function(efi_sign_drivers)
  if(EFI_SIGNING_KEY STREQUAL "")
    return()
  endif()
  foreach(NAME IN LISTS ARGN)
    efi_sign_image(${NAME}_signed INPUT $<TARGET_FILE:${NAME}>
                   OUTPUT ${CMAKE_BINARY_DIR}/signed/${NAME}.efi KEY ${EFI_SIGNING_KEY}
                   CERT ${EFI_SIGNING_CERT} DEPENDS ${NAME})
  endforeach()
endfunction()
