# SPDX-License-Identifier: BSD-2-Clause
# The reset of a driver's module globals for the test programs, which link the driver's objects
# directly and start it again and again. The reset's body is generated at build time from the
# objects' symbol tables (GenerateDriverStateReset.cmake), so no list of globals is kept by hand.

# driver_state_reset_source(<output> HEADER <globals header> NAMESPACE <namespace>
#                           CODE <targets...>)
# The rule that writes <output>, the source of <namespace>::ResetDriverState(), from the objects
# of the code targets.
function(driver_state_reset_source OUTPUT)
  cmake_parse_arguments(RESET "" "HEADER;NAMESPACE" "CODE" ${ARGN})
  set(GENERATOR ${PROJECT_SOURCE_DIR}/cmake/GenerateDriverStateReset.cmake)
  set(OBJECTS)
  foreach(CODE IN LISTS RESET_CODE)
    list(APPEND OBJECTS $<TARGET_OBJECTS:${CODE}>)
  endforeach()
  # The objects travel as one argument, joined with '|'.
  add_custom_command(
    OUTPUT ${OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DOBJECTS=$<JOIN:${OBJECTS},|>"
            -DHEADER=${RESET_HEADER} -DNAMESPACE=${RESET_NAMESPACE} -DOUTPUT=${OUTPUT} -P
            ${GENERATOR}
    DEPENDS ${OBJECTS} ${RESET_CODE} ${GENERATOR}
    COMMENT "Generating the reset of the module globals of ${RESET_CODE}"
    VERBATIM)
endfunction()

# add_driver_state_reset(<target> HEADER <globals header> NAMESPACE <namespace>
#                        CODE <targets...> INCLUDE <directories...>)
# A static library with <namespace>::ResetDriverState(), which puts every module global of the
# code targets' objects back to zero, as a freshly loaded image holds them; INCLUDE names where
# the globals header is found.
function(add_driver_state_reset TARGET)
  cmake_parse_arguments(RESET "" "HEADER;NAMESPACE" "CODE;INCLUDE" ${ARGN})
  set(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.cpp)
  driver_state_reset_source(${SOURCE} HEADER ${RESET_HEADER} NAMESPACE ${RESET_NAMESPACE}
                            CODE ${RESET_CODE})
  add_library(${TARGET} STATIC ${SOURCE})
  target_include_directories(${TARGET} PRIVATE ${RESET_INCLUDE})
  target_link_libraries(${TARGET} PRIVATE uefi)
endfunction()
