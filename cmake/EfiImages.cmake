# The host build builds the images too, through the efi preset, into build/efi, and checks
# every image it produces.
include(ExternalProject)

set(EFI_BINARY_DIR ${PROJECT_SOURCE_DIR}/build/efi)
set(EFI_DRIVERS Quorvel Vantrel)

set(EFI_IMAGE_FILES)
foreach(IMAGE IN LISTS EFI_DRIVERS)
  list(APPEND EFI_IMAGE_FILES ${EFI_BINARY_DIR}/${IMAGE}.efi)
endforeach()
# The test images that host-side steps take as inputs (the Secure Boot scenarios sign them).
list(APPEND EFI_IMAGE_FILES ${EFI_BINARY_DIR}/E2eApp.efi ${EFI_BINARY_DIR}/EmptyDriver.efi)

ExternalProject_Add(
  efi_images
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${EFI_BINARY_DIR}
  CONFIGURE_COMMAND ""
  BUILD_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${EFI_BINARY_DIR}
                -P ${PROJECT_SOURCE_DIR}/cmake/BuildEfiImages.cmake
  INSTALL_COMMAND ""
  BUILD_ALWAYS TRUE
  USES_TERMINAL_BUILD TRUE
  BUILD_BYPRODUCTS ${EFI_IMAGE_FILES})

foreach(IMAGE IN LISTS EFI_DRIVERS)
  add_test(NAME image-check.${IMAGE} COMMAND efi-image-check --subsystem 11
                                             ${EFI_BINARY_DIR}/${IMAGE}.efi)
endforeach()
