# SPDX-License-Identifier: BSD-2-Clause
# The layers of the code, each a target whose include directories name only what its users may
# see, so that an include across a line fails to compile:
#   uefi         include/: UEFI types and records, GUIDs, statuses and their names, IGD and
#                UART registers, page arithmetic, byte order; depends on nothing
#   seam         the processor seam, whose declarations stand in include/ (Processor.h,
#                StringInstructions.h); its real side is efi_platform (platform/x86_64), linked
#                into the images, its simulated side the simulated machine (sim/)
#   driver code  each driver's sources and libraries see include/ and the driver's own folder
#                only (add_driver, add_driver_library), nothing of sim/, tests/, tools/ or the
#                other driver (tests/layers shows it); the driver's tests see its folder too
#   sim          the simulated machine: sim/include/sim/ and the seam
#   test support each test suite's shared headers (quorvel_test_support, vantrel_test_support)
#   tools        the host tools' libraries, each seeing tools/lib/ only; the programs' code in
#                tools/<program>/, seeing tools/ (tests/layers reads that no program includes
#                another's headers)
add_library(uefi INTERFACE)
target_include_directories(uefi INTERFACE ${PROJECT_SOURCE_DIR}/include)

add_library(seam INTERFACE)
target_link_libraries(seam INTERFACE uefi)

# use_driver_layer(<target>)
# What a target of driver code sees, include/ and its own folder, and how it is compiled: with
# DRIVER_HOST_FLAGS, which the host build sets to hold driver code to what the images allow (in
# the efi build the toolchain's own flags do that, and the list is empty).
function(use_driver_layer TARGET)
  target_include_directories(${TARGET} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${TARGET} PUBLIC seam)
  target_compile_options(${TARGET} PRIVATE ${DRIVER_HOST_FLAGS})
endfunction()

# add_driver_library(<name> SOURCES <files...>)
# Part of a driver's code kept as a library of its own, for the images and the host tests
# alike; it sees what the driver's code sees.
function(add_driver_library NAME)
  cmake_parse_arguments(LIBRARY "" "" "SOURCES" ${ARGN})
  add_library(${NAME} STATIC ${LIBRARY_SOURCES})
  use_driver_layer(${NAME})
endfunction()
