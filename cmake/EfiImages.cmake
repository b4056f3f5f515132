# SPDX-License-Identifier: BSD-2-Clause
# The host build builds the images too: a nested build with the efi toolchain, in the efi
# directory of this build tree, so that every build tree has its own images. Every test and
# script that needs the images takes them from EFI_BINARY_DIR.
include(ExternalProject)

set(EFI_BINARY_DIR ${CMAKE_BINARY_DIR}/efi)

set(EFI_IMAGE_FILES)
foreach(IMAGE IN LISTS DRIVERS ITEMS E2eApp EmptyDriver VbtClient VbtClientPorts)
  list(APPEND EFI_IMAGE_FILES ${EFI_BINARY_DIR}/${IMAGE}.efi)
endforeach()

# How an image build is configured, here and by the test that builds the images a second time.
# The generator is fixed too: link-time optimisation lays functions out in the order of the
# objects on the link line, and generators differ in that order.
set(EFI_GENERATOR Ninja)
set(EFI_CONFIGURE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/EfiToolchain.cmake
                       -DCMAKE_BUILD_TYPE=Release)

# The images' flags are the toolchain's alone: CMake would start them from the environment's
# CFLAGS, CXXFLAGS, ASMFLAGS and LDFLAGS, which are set for the host's programs (a distribution's
# package build sets hardening flags there that lld-link rejects and that images cannot use),
# and the images would no longer be the same bytes wherever they are built.
set(EFI_CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS
                      --unset=ASMFLAGS --unset=LDFLAGS ${CMAKE_COMMAND})

# Configured once; its own build tool re-runs CMake there when a list file changes.
ExternalProject_Add(
  efi_images
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${EFI_BINARY_DIR}
  CMAKE_COMMAND ${EFI_CMAKE_COMMAND}
  CMAKE_GENERATOR ${EFI_GENERATOR}
  CMAKE_ARGS ${EFI_CONFIGURE_ARGS} -DCOMPILER_CACHE=${COMPILER_CACHE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS TRUE
  USES_TERMINAL_BUILD TRUE
  BUILD_BYPRODUCTS ${EFI_IMAGE_FILES})

# The most bytes each driver image may take. Each section fills whole 512-byte blocks of the
# file, and both images keep room in their last blocks (bench/run shows how much): a change
# that costs an image another block is worth a look at what it brought in.
set(Quorvel_MAX_BYTES 6144)
set(Vantrel_MAX_BYTES 10240)

# Beside the drivers, the test application that igd-rom try boots.
install(FILES ${EFI_BINARY_DIR}/E2eApp.efi DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel-vantrel)
foreach(IMAGE IN LISTS DRIVERS)
  install(FILES ${EFI_BINARY_DIR}/${IMAGE}.efi DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel-vantrel)
  if(BUILD_TESTING)
    add_test(NAME image-check.${IMAGE}
             COMMAND efi-image-check --subsystem 11 --max-bytes ${${IMAGE}_MAX_BYTES}
                     ${EFI_BINARY_DIR}/${IMAGE}.efi)
  endif()
endforeach()
