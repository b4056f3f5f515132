# clang simulates MSVC for the Windows target, and for that CMake's Generic platform passes no
# dependency flags: Ninja would never learn which headers an object includes, and a changed
# header would leave stale objects in the images.
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_ASM "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")

# add_efi_image(<name> ENTRY <symbol> SUBSYSTEM <lld-link subsystem> SOURCES <files...>)
# Links one PE32+ image, <name>.efi, at the top of the build directory. Every image carries its
# own copy of the platform layer (the seam's instructions, memcpy and memset).
function(add_efi_image NAME)
  cmake_parse_arguments(IMAGE "" "ENTRY;SUBSYSTEM" "SOURCES" ${ARGN})
  add_executable(${NAME} ${IMAGE_SOURCES} $<TARGET_OBJECTS:efi_platform>)
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}
                                             ${PROJECT_SOURCE_DIR}/platform/x86_64)
  set_target_properties(${NAME} PROPERTIES SUFFIX ".efi" RUNTIME_OUTPUT_DIRECTORY
                                                         ${CMAKE_BINARY_DIR})
  target_link_options(${NAME} PRIVATE /subsystem:${IMAGE_SUBSYSTEM} /entry:${IMAGE_ENTRY})
endfunction()

function(add_efi_driver NAME)
  cmake_parse_arguments(DRIVER "" "ENTRY" "SOURCES" ${ARGN})
  add_efi_image(${NAME} ENTRY ${DRIVER_ENTRY} SUBSYSTEM efi_boot_service_driver
                SOURCES ${DRIVER_SOURCES})
endfunction()
