# Host side: the driver sources built natively with clang against the simulated machine, with
# AddressSanitizer and UndefinedBehaviorSanitizer on everything.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(HOST_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${HOST_SANITIZERS} -O1)
add_link_options(${HOST_SANITIZERS})

find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)

# Flags that hold driver code to what the images allow.
set(DRIVER_HOST_FLAGS -fno-exceptions -fno-rtti -Werror=global-constructors
                      -Werror=exit-time-destructors)

# add_host_driver(<name> SOURCES <files...>)
# <name>Code: the driver's objects, linked straight into its unit tests.
# <name>Image: the same objects as <name>.so, which a harness loads the way firmware loads an
# image: with its own gST and gBS, bound to its own symbols (-Bsymbolic) and kept local.
function(add_host_driver NAME)
  cmake_parse_arguments(DRIVER "" "" "SOURCES" ${ARGN})
  add_library(${NAME}Code OBJECT ${DRIVER_SOURCES})
  target_include_directories(${NAME}Code PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}
                                                ${PROJECT_SOURCE_DIR}/platform/x86_64)
  target_compile_options(${NAME}Code PRIVATE ${DRIVER_HOST_FLAGS})
  add_library(${NAME}Image MODULE $<TARGET_OBJECTS:${NAME}Code>)
  target_link_libraries(${NAME}Image PRIVATE sim)
  target_link_options(${NAME}Image PRIVATE -Wl,-Bsymbolic)
  set_target_properties(${NAME}Image PROPERTIES PREFIX "" OUTPUT_NAME ${NAME})
endfunction()
