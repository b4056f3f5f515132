# SPDX-License-Identifier: BSD-2-Clause
# clang simulates MSVC for the Windows target, and for that CMake's Generic platform passes no
# dependency flags: Ninja would never learn which headers an object includes, and a changed
# header would leave stale objects in the images.
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_ASM "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")

# add_efi_image(<name> ENTRY <symbol> SUBSYSTEM <lld-link subsystem> SOURCES <files...>
#               [LIBRARIES <targets...>])
# Links one PE32+ image, <name>.efi, at the top of the build directory. Its sources see
# include/ and their own folder only. Every image carries its own copy of what it calls of the
# platform layer (the seam's instructions, memcpy and memset).
function(add_efi_image NAME)
  cmake_parse_arguments(IMAGE "" "ENTRY;SUBSYSTEM" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${NAME} ${IMAGE_SOURCES})
  target_include_directories(${NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${NAME} PRIVATE efi_platform ${IMAGE_LIBRARIES})
  set_target_properties(${NAME} PROPERTIES SUFFIX ".efi" RUNTIME_OUTPUT_DIRECTORY
                                                         ${CMAKE_BINARY_DIR})
  # The PE header's time stamp is fixed instead of the link time, so that two builds of the same
  # sources are byte for byte the same; firmware does not read it. (/Brepro would hash the image
  # into it, but adds a debug directory, which costs an image without read-only data a section.)
  target_link_options(${NAME} PRIVATE /subsystem:${IMAGE_SUBSYSTEM} /entry:${IMAGE_ENTRY}
                      /timestamp:0)
  # lld-link reserves header room for every section it might have made, 1,024 bytes where three
  # section headers need 504: llvm-objcopy writes the image again with headers of the size they
  # take, rounded to the 512-byte file alignment, and moves nothing but the sections' file
  # offsets (addresses, alignment and contents stay as linked).
  add_custom_command(TARGET ${NAME} POST_BUILD COMMAND ${EFI_LLVM_OBJCOPY} $<TARGET_FILE:${NAME}>
                     VERBATIM)
endfunction()

# add_driver(<name> ENTRY <symbol> SOURCES <files...> [LIBRARIES <targets...>])
# A driver: a boot-service driver image of its folder's sources.
function(add_driver NAME)
  cmake_parse_arguments(DRIVER "" "ENTRY" "SOURCES;LIBRARIES" ${ARGN})
  add_efi_image(${NAME} ENTRY ${DRIVER_ENTRY} SUBSYSTEM efi_boot_service_driver
                SOURCES ${DRIVER_SOURCES} LIBRARIES ${DRIVER_LIBRARIES})
  # The entry point is also exported by name: the mark by which igd-rom tells the project's
  # drivers apart from others in a ROM. Firmware resolves no exports and ignores it.
  target_link_options(${NAME} PRIVATE /export:${DRIVER_ENTRY})
endfunction()
