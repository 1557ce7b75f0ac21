# Registers one CTest test per GoogleTest suite of a test program.
#
# A process per test spent more time starting (the sanitizer runtimes, some
# seventy shared libraries, the leak check at exit) than most tests take to
# run; a process per suite keeps the tests of one suite together, as their
# SetUpTestSuite fixtures expect, and still lets CTest run suites side by side.
#
# engine_suite_tests(TARGET WORKING_DIRECTORY) is called at configure time; the
# listing itself happens when CTest starts (like gtest_discover_tests'
# PRE_TEST mode), from the script part of this file, so a rebuilt program is
# listed again.

set(ENGINE_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(engine_suite_tests target workdir)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(include_file "${base}_include.cmake")
  set(list_file "${base}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(SUITE_DIR [==[${workdir}]==])
set(SUITE_LIST [==[${list_file}]==])
set(SUITE_TARGET [==[${target}]==])
include([==[${ENGINE_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The CTest side: SUITE_EXE, SUITE_DIR, SUITE_LIST and SUITE_TARGET are set by
# the include file above.
if(DEFINED SUITE_EXE)
  if(NOT EXISTS "${SUITE_EXE}")
    add_test("${SUITE_TARGET}_NOT_BUILT" "${SUITE_TARGET}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${SUITE_LIST}" OR "${SUITE_EXE}" IS_NEWER_THAN "${SUITE_LIST}")
    execute_process(COMMAND "${SUITE_EXE}" --gtest_list_tests
                    WORKING_DIRECTORY "${SUITE_DIR}"
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      # A program that cannot even list its tests fails as one test.
      file(WRITE "${SUITE_LIST}"
           "add_test([==[${SUITE_TARGET}_NOT_LISTED]==] [==[${SUITE_EXE}]==] --gtest_list_tests)\n")
    else()
      # Suite lines start at the first column and end with a dot ("Suite." or
      # "Prefix/Suite."); test lines are indented. A regex match keeps any
      # bracket or semicolon of a parameter comment out of CMake's list rules.
      string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_/]+\\." suites "${listing}")
      set(content "")
      foreach(suite IN LISTS suites)
        string(STRIP "${suite}" suite)
        string(REGEX REPLACE "\\.$" "" suite "${suite}")
        string(APPEND content
               "add_test([==[${suite}]==] [==[${SUITE_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
               "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${SUITE_DIR}]==] TIMEOUT 900)\n")
        # The demo's network suites meet on one fixed port of 127.0.0.1:
        # never two of them at once.
        if(suite MATCHES "^DemoFxNetwork")
          string(APPEND content "set_tests_properties([==[${suite}]==] PROPERTIES RESOURCE_LOCK demo_fx_port)\n")
        endif()
      endforeach()
      file(WRITE "${SUITE_LIST}" "${content}")
    endif()
  endif()
  include("${SUITE_LIST}")
endif()
