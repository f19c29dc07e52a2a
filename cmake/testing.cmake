# The shared test support, header only, included as "support/...": pal/tests/support holds the
# platform fixtures (private object and registry folders and debugger output, loopback sockets,
# completion packets), soul/tests/support what tests of the core library and above share (the
# recording logger and log target, loop stepping, captured standard streams, child processes, a
# TCP client of the programs they run and the inputs of a fuzz corpus). A test links the
# libraries its headers need.
add_library(test_support INTERFACE)
target_include_directories(test_support INTERFACE ${PROJECT_SOURCE_DIR}/pal/tests ${PROJECT_SOURCE_DIR}/soul/tests)
target_link_libraries(test_support INTERFACE Boost::unit_test_framework)

# quellmar_add_test(NAME SOURCES ... [LABEL labels...] [LIBRARIES ...] [RESOURCE_LOCK lock] [TIMEOUT seconds])
# Builds one Boost.Test program and registers it with CTest. NAME is <area>_..._tests, the area
# being the folder the test belongs to (pal, soul, channels, engine, ...): the area is always the
# test's label, so a name and its label cannot disagree; LABEL adds labels that cut across
# folders (com). Tests of a plug-in folder also carry the label plugins.
# Tests that open fixed ports pass RESOURCE_LOCK fixed_ports so they never run together.
# Every test links the shared test support above.
function(quellmar_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT" "LABEL;SOURCES;LIBRARIES" ${ARGN})
  string(REGEX MATCH "^[a-z0-9]+" area "${name}")
  set(labels ${area} ${T_LABEL})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/plugins/")
    list(APPEND labels plugins)
  endif()
  list(REMOVE_DUPLICATES labels)
  add_executable(${name} ${T_SOURCES})
  target_compile_definitions(${name} PRIVATE BOOST_TEST_DYN_LINK BOOST_TEST_MODULE=${name})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} test_support)
  add_test(NAME ${name} COMMAND ${name} --log_level=message)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
endfunction()
