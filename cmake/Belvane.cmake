# One static library per source folder: every .cpp file of the folder is part
# of it, so adding a file never touches a shared list.
function(belvane_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# How a test program's own sources are compiled. They are a third of the code
# but were two thirds of the build time: each test file parsed GoogleTest, the
# standard library and the engine's headers again, and optimised assertions
# no test is faster for. So:
# - The test files (*Test.cpp) of a program are compiled eight to a unit (a
#   unity build). Each keeps its helpers apart from the other files' inside
#   `namespace { namespace BELVANE_UNITY_ID {`, a name unique per file that
#   this function defines (empty when the unity build is switched off, which
#   leaves a plain anonymous namespace). Other sources of a test program
#   (servers, models, dumps used by several files) are compiled alone.
# - They are compiled for quick compiling whatever the build type: what they
#   test, the libraries, is compiled as the build type says. GCC's -Og
#   compiles a test batch in two thirds of -O1's time; clang's -Og is its
#   -O1, which keeps the sanitizer build's test code fast enough to run.
option(BELVANE_UNITY_TESTS "Compile the test files of each test program in batches" ON)
function(belvane_test_compile_settings name sources)
  target_compile_options(${name} PRIVATE -Og)
  if(NOT BELVANE_UNITY_TESTS)
    target_compile_definitions(${name} PRIVATE BELVANE_UNITY_ID=)
    return()
  endif()
  # Explicit groups: a source added to the program later, or one not named
  # *Test.cpp, belongs to none and is compiled alone.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
                                           UNITY_BUILD_UNIQUE_ID BELVANE_UNITY_ID)
  # A file's group comes from a hash of its name, so adding a file moves no
  # other file to another group (and out of the compiler cache) until the
  # number of groups grows.
  list(FILTER sources INCLUDE REGEX "Test\\.cpp$")
  list(LENGTH sources count)
  math(EXPR groups "(${count} + 7) / 8")
  foreach(source ${sources})
    get_filename_component(file ${source} NAME)
    string(MD5 hash "${file}")
    string(SUBSTRING "${hash}" 0 6 hash)
    math(EXPR group "0x${hash} % ${groups}")
    set_property(SOURCE ${source} TARGET_DIRECTORY ${name} PROPERTY UNITY_GROUP "batch${group}")
  endforeach()
endfunction()

# A test program runs as a few CTest tests, each one shard of its cases
# (GoogleTest's own sharding: case i of the program goes to shard i mod n).
# One process per case spent three quarters of the sanitizer run starting
# processes (loading the instrumented program, Qt's start, the leak check at
# exit); a shard pays that once for its cases and still leaves CTest enough
# tests to keep every core busy. Each shard writes its cases' results to
# <build>/test-results, which the test command counts. A shard runs under
# tests/run-shard.sh, which fails it when a case did not run to its end (an
# exit or crash that ended the shard early, a case missing from its
# results) or a process it started outlived it.
#   ctest -R <program>        runs a program's shards,
#   <program> --gtest_filter=<suite>.<case>   runs one case.
function(belvane_add_test_shards name sources)
  list(LENGTH sources count)
  math(EXPR shards "(${count} + 3) / 4")
  set(results ${CMAKE_BINARY_DIR}/test-results)
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}.${shard}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/run-shard.sh $<TARGET_FILE:${name}> ${index} ${shards}
                     ${results}/${name}.${shard}.xml
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.${shard} PROPERTIES ENVIRONMENT "BELVANE_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")
  endforeach()
endfunction()

# One test program per test folder.
function(belvane_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest belvane_test_main Threads::Threads)
  belvane_test_compile_settings(${name} "${sources}")
  belvane_add_test_shards(${name} "${sources}")
endfunction()

# One test program per application test folder: like belvane_test, but with
# Qt's meta-object compiler and the application test main (no gtest_main),
# which makes the process headless itself.
function(belvane_app_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} belvane_app_test_support GTest::gtest Qt6::Test Threads::Threads)
  belvane_test_compile_settings(${name} "${sources}")
  belvane_add_test_shards(${name} "${sources}")
endfunction()

# Compiles a path into one source file only, as a string macro: a path
# differs between checkouts, and given to a whole target it would make every
# source of the target miss the compiler cache in a fresh clone.
#   belvane_source_paths(<target> <source> NAME=value ...)
function(belvane_source_paths target source)
  set(definitions)
  foreach(pair ${ARGN})
    string(REGEX REPLACE "^([A-Za-z_0-9]+)=(.*)$" "\\1=\"\\2\"" quoted "${pair}")
    list(APPEND definitions "${quoted}")
  endforeach()
  set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${definitions})
endfunction()

# How a program that starts the application links: with --as-needed, so a
# shared library none of its code calls is not loaded at every start. GCC
# on Debian passes it already, but not every toolchain does (nor Debian's
# under the sanitizers); the test programs keep the toolchain's default.
function(belvane_program_link_options name)
  target_link_options(${name} PRIVATE LINKER:--as-needed)
endfunction()
