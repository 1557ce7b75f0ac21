# engine_sanitizer_unity(TARGET [ALONE source...]): in the sanitizer builds,
# which exist to run the tests, a library compiles its sources in batches of
# eight: the standard and engine headers each source includes weigh more than
# most sources, and the sanitizers' instrumentation of those headers' inline
# code would be repeated in every translation unit. The release builds keep
# one unit per source. The ALONE sources (names relative to the library's
# folder) stay single: each gives one of its file-local functions, types or
# constants a name that another source of its batch gives one of its own.
function(engine_sanitizer_unity target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  if(ENGINE_SANITIZE OR ENGINE_TSAN OR ENGINE_COVERAGE)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    foreach(src ${ARG_ALONE})
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

# The ladder of folders (cmake/ladder.txt), bottom first, and the library
# of each folder (named after its path, "/" written "_").
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/ladder.txt ENGINE_LADDER REGEX "^[a-z]")
set(ENGINE_LADDER_LIBS "")
foreach(folder ${ENGINE_LADDER})
  string(REPLACE "/" "_" lib ${folder})
  list(APPEND ENGINE_LADDER_LIBS ${lib})
endforeach()

# engine_library(NAME [SYSTEM lib...] [DEPENDS engine-lib...] [EXTRA source...]
#                [EXCLUDE source...] [UNITY_ALONE source...])
# Builds the library of the current folder from every .cpp and .c file in it
# but the EXCLUDE ones (EXTRA: generated sources beside them; UNITY_ALONE:
# see engine_sanitizer_unity). DEPENDS names the engine libraries it calls, each
# of which must stand below it on the ladder: configuring fails otherwise.
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "SYSTEM;DEPENDS;EXTRA;EXCLUDE;UNITY_ALONE" ${ARGN})
  list(FIND ENGINE_LADDER_LIBS ${name} rank)
  if(rank LESS 0)
    message(FATAL_ERROR "library ${name} is not on the ladder (cmake/ladder.txt)")
  endif()
  foreach(dep ${ARG_DEPENDS})
    list(FIND ENGINE_LADDER_LIBS ${dep} dep_rank)
    if(dep_rank LESS 0 OR NOT dep_rank LESS rank)
      message(FATAL_ERROR "library ${name} depends on ${dep}, which is not below it on the ladder")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(src ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  add_library(${name} STATIC ${sources} ${ARG_EXTRA})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM})
  engine_sanitizer_unity(${name} ALONE ${ARG_UNITY_ALONE})
endfunction()

# engine_link(TARGET): links a program with every engine library, from the
# top of the ladder down, so that each library's calls are resolved by the
# ones after it, and with builtins/engine_start.cpp, which sets the engine's
# hooks.
function(engine_link target)
  set(libs ${ENGINE_LADDER_LIBS})
  list(REVERSE libs)
  target_link_libraries(${target} PRIVATE ${libs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # The engine's hooks are set before the program's main runs.
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/builtins/engine_start.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/builtins/engine_start.cpp TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  if(ENGINE_SANITIZE OR ENGINE_TSAN)
    # The sanitizers' settings and suppressions, in every program.
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/sanitizer_defaults.cpp)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tools/sanitizer_defaults.cpp TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    # A position-dependent program starts faster: none of its several
    # hundred thousand relative relocations to apply, in every test process.
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# engine_test(FOLDER): one GoogleTest executable per test folder, made of
# every .cpp file in it; CTest runs each of its suites as one test.
include(${CMAKE_CURRENT_LIST_DIR}/SuiteTests.cmake)
function(engine_test folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  # The ThreadSanitizer build runs only the suites that start threads: it
  # compiles the sources that hold one, and the sources that hold no test
  # (fixtures and oracles they may use).
  if(ENGINE_TSAN)
    set(kept "")
    foreach(src ${sources})
      file(STRINGS ${src} threaded REGEX "${ENGINE_THREAD_SUITE_REGEX}")
      file(STRINGS ${src} any REGEX "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      if(threaded OR NOT any)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(sources ${kept})
  endif()
  if(NOT sources)
    return()
  endif()
  set(exe tests_${folder})
  add_executable(${exe} ${sources} ${CMAKE_SOURCE_DIR}/tests/test_support.cpp
                 ${CMAKE_SOURCE_DIR}/tests/test_script_diagnostics_mode.cpp)
  engine_link(${exe})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${exe} PRIVATE
    ENGINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ENGINE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # In the sanitizer and coverage builds the test code itself is compiled without
  # optimisation: with the sanitizers' checks the GoogleTest macros take about
  # twice as long to compile at -O1, and the tests spend their time in the
  # libraries, which keep -O1. Sources that include a header-only oracle
  # (Eigen, CGAL) keep -O1: unoptimised, those run many times slower.
  if(ENGINE_SANITIZE OR ENGINE_TSAN OR ENGINE_COVERAGE)
    target_compile_options(${exe} PRIVATE -O0)
    foreach(src ${sources})
      file(STRINGS ${src} heavy REGEX "#include <(eigen3/|Eigen/|CGAL/)")
      if(heavy)
        set_source_files_properties(${src} TARGET_DIRECTORY ${exe} PROPERTIES COMPILE_OPTIONS -O1)
      endif()
    endforeach()
  endif()
  # The Release suite (./test.sh --release) tests the shipped libraries; the
  # test code itself is not shipped and compiles at -O1, in about two thirds
  # of its time at -O3.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${exe} PRIVATE -O1)
  endif()
  # The test sources compile in batches: each one is small beside the
  # GoogleTest and engine headers it includes, so one translation unit per
  # batch saves most of the compile time. Sources with options of their own
  # (the oracles) stay single, and so do those that include Xlib, whose
  # macros (None, Bool, Status) would reach the sources after them.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  foreach(src ${sources})
    file(STRINGS ${src} heavy REGEX "#include <(eigen3/|Eigen/|CGAL/|embree3/|assimp/|btBulletDynamicsCommon|X11/)")
    if(heavy)
      set_source_files_properties(${src} TARGET_DIRECTORY ${exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  engine_suite_tests(${exe} ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
