# SPDX-License-Identifier: BSD-2-Clause
# What each test asks of the machine, for CTest's scheduler. A test is taken to keep one core
# busy for a moment unless test_load() says otherwise: right for a GoogleTest case or a compiler
# probe, wrong for a QEMU boot, a fuzz run or a test that runs jobs of its own. CTest starts the
# costliest tests first; it learns each test's time from a run, but a fresh build tree knows only
# the COST given here, so a long test without one would start last and end the run alone.
include(ProcessorCount)
ProcessorCount(TEST_CORES)
# A test that runs jobs of its own (static analysis, whole builds) runs this many and declares
# them: every core of a small machine, and no more than leaves room beside it on a large one. A
# build's jobs come through CMAKE_BUILD_PARALLEL_LEVEL, which `cmake --build` reads.
set(TEST_JOBS 8)
if(TEST_CORES GREATER 0 AND TEST_CORES LESS TEST_JOBS)
  set(TEST_JOBS ${TEST_CORES})
endif()

# test_load(<test>... SECONDS <seconds> [JOBS])
# SECONDS: roughly how long the test runs on an idle two-core machine, from a cold cache; it
# orders the tests, so only its size matters. JOBS: the test runs TEST_JOBS jobs at a time
# (otherwise one), and CTest gives it that many cores. A build that the test runs takes as many
# jobs as it has cores: one, unless JOBS, for a build whose steps mostly wait on each other
# (a configuration, a few compilations, a link) and would leave a second core idle.
function(test_load)
  cmake_parse_arguments(LOAD "JOBS" "SECONDS" "" ${ARGN})
  set(PROCESSORS 1)
  if(LOAD_JOBS)
    set(PROCESSORS ${TEST_JOBS})
  endif()
  set_property(TEST ${LOAD_UNPARSED_ARGUMENTS} APPEND PROPERTY ENVIRONMENT_MODIFICATION
               CMAKE_BUILD_PARALLEL_LEVEL=set:${PROCESSORS})
  set_tests_properties(${LOAD_UNPARSED_ARGUMENTS} PROPERTIES COST ${LOAD_SECONDS}
                                                             PROCESSORS ${PROCESSORS})
endfunction()
