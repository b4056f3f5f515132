# SPDX-License-Identifier: BSD-2-Clause
# Host side: the driver sources built natively with clang against the simulated machine, with
# AddressSanitizer and UndefinedBehaviorSanitizer on everything, and the tests. The release
# build for users (HOST_SANITIZE and BUILD_TESTING off) builds the tools alone, optimised.
option(HOST_SANITIZE "build the host side with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
option(BUILD_TESTING "build the tests (needs GoogleTest)" ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# lld, which the images need anyway, links the host programs too, in a fraction of the time.
add_link_options(-fuse-ld=lld)
include(GNUInstallDirs)
if(HOST_SANITIZE)
  set(HOST_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_options(${HOST_SANITIZERS} -O1)
  add_link_options(${HOST_SANITIZERS})
  # The standard library's own checks catch what the sanitizers cannot see: a span or an index
  # formed past the end of a buffer without reading it.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  # The tests read the tools' JSON with a library of their own, apart from the code under test.
  find_package(nlohmann_json 3 REQUIRED)
  enable_testing()
  include(GoogleTest)
  include(cmake/TestLoad.cmake)
  include(cmake/TestPaths.cmake)
endif()

# libFuzzer, where clang's fuzzer runtime links and the tests are built with the sanitizers.
# Driver code then carries its coverage instrumentation, so that the fuzz targets link the very
# objects the tests run; without the fuzzer the sanitizer runtime takes the instrumentation's
# calls.
set(FUZZING FALSE)
if(BUILD_TESTING AND HOST_SANITIZE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\n
     extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
    HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(FUZZING ${HAVE_LIBFUZZER})
endif()

# The host builds of the drivers, which the dry run loads, and the simulated machine they run
# on live in a directory of their own, in the build tree as in an install; the dry run finds
# them relative to its own file.
set(DRIVER_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/quorvel-vantrel)
set(DRIVER_MODULE_DIR ${CMAKE_BINARY_DIR}/${DRIVER_MODULE_INSTALL_DIR})

# Flags that hold driver code to what the images allow (use_driver_layer, cmake/Layers.cmake).
set(DRIVER_HOST_FLAGS -fno-exceptions -fno-rtti -Werror=global-constructors
                      -Werror=exit-time-destructors)
if(FUZZING)
  list(APPEND DRIVER_HOST_FLAGS -fsanitize=fuzzer-no-link)
endif()

# add_driver(<name> ENTRY <symbol> SOURCES <files...> [LIBRARIES <targets...>])
# <name>Code: the driver's objects, linked straight into its unit tests and fuzz target; its
# users see the driver's folder, for its headers.
# <name>Image: the same objects as <name>.so, which a harness loads the way firmware loads an
# image: with its own gST and gBS, bound to its own symbols (-Bsymbolic) and kept local.
function(add_driver NAME)
  cmake_parse_arguments(DRIVER "" "ENTRY" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${NAME}Code OBJECT ${DRIVER_SOURCES})
  use_driver_layer(${NAME}Code)
  target_link_libraries(${NAME}Code PUBLIC ${DRIVER_LIBRARIES})
  add_library(${NAME}Image MODULE)
  target_link_libraries(${NAME}Image PRIVATE ${NAME}Code sim)
  target_link_options(${NAME}Image PRIVATE -Wl,-Bsymbolic)
  set_target_properties(${NAME}Image PROPERTIES PREFIX "" OUTPUT_NAME ${NAME}
                        LIBRARY_OUTPUT_DIRECTORY ${DRIVER_MODULE_DIR} INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${NAME}Image LIBRARY DESTINATION ${DRIVER_MODULE_INSTALL_DIR})
endfunction()
