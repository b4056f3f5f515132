# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P BuildEfiImages.cmake
# Configures the efi preset once, then builds it; ninja re-runs cmake itself when a list changes.
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset efi
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
