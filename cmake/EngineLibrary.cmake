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
  if(ENGINE_SANITIZE OR ENGINE_TSAN)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    foreach(src ${ARG_ALONE})
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

# engine_library(NAME [SYSTEM lib...] [UNITY_ALONE source...])
# Builds the library of the current folder from every .cpp and .c file in it
# (UNITY_ALONE: see engine_sanitizer_unity).
# A folder with no sources yet becomes an interface library. Libraries call
# into each other in both directions (the scene script reaches every
# subsystem), so they are linked as one group by engine_link().
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "SYSTEM;UNITY_ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_SYSTEM})
    set_property(GLOBAL APPEND PROPERTY ENGINE_STATIC_LIBS ${name})
    engine_sanitizer_unity(${name} ALONE ${ARG_UNITY_ALONE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_SYSTEM})
    set_property(GLOBAL APPEND PROPERTY ENGINE_INTERFACE_LIBS ${name})
  endif()
endfunction()

# engine_link(TARGET): links a program with every engine library.
function(engine_link target)
  get_property(static GLOBAL PROPERTY ENGINE_STATIC_LIBS)
  get_property(iface GLOBAL PROPERTY ENGINE_INTERFACE_LIBS)
  if(static)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${static}>")
    foreach(lib ${static})
      target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_LINK_LIBRARIES>)
    endforeach()
  endif()
  if(iface)
    target_link_libraries(${target} PRIVATE ${iface})
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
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
  add_executable(${exe} ${sources} ${CMAKE_SOURCE_DIR}/tests/test_support.cpp)
  engine_link(${exe})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${exe} PRIVATE
    ENGINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ENGINE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # In the sanitizer builds the test code itself is compiled without
  # optimisation: with the sanitizers' checks the GoogleTest macros take about
  # twice as long to compile at -O1, and the tests spend their time in the
  # libraries, which keep -O1. Sources that include a header-only oracle
  # (Eigen, CGAL) keep -O1: unoptimised, those run many times slower.
  if(ENGINE_SANITIZE OR ENGINE_TSAN)
    target_compile_options(${exe} PRIVATE -O0)
    foreach(src ${sources})
      file(STRINGS ${src} heavy REGEX "#include <(eigen3/|Eigen/|CGAL/)")
      if(heavy)
        set_source_files_properties(${src} TARGET_DIRECTORY ${exe} PROPERTIES COMPILE_OPTIONS -O1)
      endif()
    endforeach()
  endif()
  # The test sources compile in batches: each one is small beside the
  # GoogleTest and engine headers it includes, so one translation unit per
  # batch saves most of the compile time. Sources with options of their own
  # (the oracles) stay single.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  foreach(src ${sources})
    file(STRINGS ${src} heavy REGEX "#include <(eigen3/|Eigen/|CGAL/|embree3/|assimp/|btBulletDynamicsCommon)")
    if(heavy)
      set_source_files_properties(${src} TARGET_DIRECTORY ${exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  engine_suite_tests(${exe} ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
