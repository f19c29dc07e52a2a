# The shared test support, header only, included as "support/...": pal/tests/support holds the
# platform fixtures (private object and registry folders and debugger output, loopback sockets,
# completion packets), soul/tests/support what tests of the core library and above share (the
# recording logger and log target, loop stepping, captured standard streams, child processes, a
# TCP client of the programs they run and the inputs of a fuzz corpus). A test links the
# libraries its headers need.
add_library(test_support INTERFACE)
target_include_directories(test_support INTERFACE ${PROJECT_SOURCE_DIR}/pal/tests ${PROJECT_SOURCE_DIR}/soul/tests)
target_link_libraries(test_support INTERFACE Boost::unit_test_framework)

# Test programs compile their own sources with less optimization than the code they test: most of
# a test's compile time under the sanitizers goes to optimizing Boost.Test's checks, and the
# libraries the tests link keep the build type's optimization. Under AddressSanitizer they are not
# optimized at all, which takes some 30% off their compile time and leaves every access
# checked; elsewhere -Og keeps the warnings that need the optimizer's analysis, and keeps
# ThreadSanitizer's slower runs from slowing further. Empty keeps the build type's.
if(QUELLMAR_SANITIZE_ADDRESS)
  set(quellmar_test_optimization "-O0")
else()
  set(quellmar_test_optimization "-Og")
endif()
set(QUELLMAR_TEST_OPTIMIZATION "${quellmar_test_optimization}" CACHE STRING "Optimization option of the test programs' own sources")
option(QUELLMAR_TEST_PRECOMPILED_HEADER "Compile the test programs with one precompiled header" ON)

# The test programs' main (cmake/test_main.cpp), which also holds the precompiled header they share.
add_library(test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
target_link_libraries(test_main PUBLIC Boost::unit_test_framework)
target_compile_definitions(test_main PUBLIC BOOST_TEST_DYN_LINK)
if(QUELLMAR_TEST_PRECOMPILED_HEADER)
  target_precompile_headers(test_main PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test_precompiled.h)
endif()

# quellmar_compile_as_test(TARGET): compiles a program of Boost.Test cases as the test programs
# are: with their optimization and their precompiled header. The program must define neither
# BOOST_TEST_MODULE nor BOOST_TEST_MAIN, which would change what the header means.
function(quellmar_compile_as_test target)
  # The README's help test asks these for their runner's help.
  set_property(GLOBAL APPEND PROPERTY QUELLMAR_BOOST_TEST_PROGRAMS ${target})
  if(QUELLMAR_TEST_OPTIMIZATION AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    target_compile_options(${target} PRIVATE ${QUELLMAR_TEST_OPTIMIZATION})
  endif()
  # The main is an object library and the tests are programs: left to the compiler's default,
  # both are compiled alike, as the shared precompiled header needs.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  # Test sources keep their fixtures in anonymous namespaces, which a batch would join.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without the headers' times in it, ccache can reuse what was compiled with the header.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  if(QUELLMAR_TEST_PRECOMPILED_HEADER AND NOT target STREQUAL "test_main")
    target_precompile_headers(${target} REUSE_FROM test_main)
  endif()
endfunction()
quellmar_compile_as_test(test_main)

# quellmar_scaled_timeout(VARIABLE SECONDS): the time limit of a test, in VARIABLE. The limits
# catch hangs; ThreadSanitizer runs the programs several times slower than the other builds
# (more so on a loaded machine), so under it they are four times as long.
function(quellmar_scaled_timeout variable seconds)
  if(QUELLMAR_SANITIZE_THREAD)
    math(EXPR seconds "${seconds} * 4")
  endif()
  set(${variable} ${seconds} PARENT_SCOPE)
endfunction()

# quellmar_add_test(NAME SOURCES ... [LABEL labels...] [LIBRARIES ...] [RESOURCE_LOCK lock] [TIMEOUT seconds])
# Builds one Boost.Test program and registers it with CTest. NAME is <area>_..._tests, the area
# being the folder the test belongs to (pal, soul, channels, engine, ...): the area is always the
# test's label, so a name and its label cannot disagree; LABEL adds labels that cut across
# folders (com). Tests of a plug-in folder also carry the label plugins.
# Tests that open fixed ports pass RESOURCE_LOCK fixed_ports so they never run together.
# Every test links the shared test support above and the shared main.
function(quellmar_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT" "LABEL;SOURCES;LIBRARIES" ${ARGN})
  string(REGEX MATCH "^[a-z0-9]+" area "${name}")
  set(labels ${area} ${T_LABEL})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/plugins/")
    list(APPEND labels plugins)
  endif()
  list(REMOVE_DUPLICATES labels)
  add_executable(${name} ${T_SOURCES})
  # A test program is no program the README's help test asks.
  set_property(GLOBAL APPEND PROPERTY QUELLMAR_TEST_PROGRAMS ${name})
  # The master suite takes the program's name (cmake/test_main.cpp).
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} test_support test_main)
  quellmar_compile_as_test(${name})
  add_test(NAME ${name} COMMAND ${name} --log_level=message)
  if(NOT T_TIMEOUT)
    # The limit catches a hang: on two cores shared with other work, the slowest programs that
    # keep the default take about 100 s.
    set(T_TIMEOUT 240)
  endif()
  quellmar_scaled_timeout(T_TIMEOUT ${T_TIMEOUT})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    # Tests sharing a lock run one after another; starting them first keeps that chain from
    # running alone at the end of a run that has no timings of earlier runs yet (a fresh clone).
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK} COST 1000)
  endif()
endfunction()
