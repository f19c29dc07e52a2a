# The shared test support, header only, included as "support/...": pal/tests/support holds the
# platform fixtures (private object and registry folders, loopback sockets, completion packets),
# soul/tests/support what tests of the core library and above share (the recording logger, loop
# stepping, captured standard streams). A test links the libraries its headers need.
add_library(test_support INTERFACE)
target_include_directories(test_support INTERFACE ${PROJECT_SOURCE_DIR}/pal/tests ${PROJECT_SOURCE_DIR}/soul/tests)
target_link_libraries(test_support INTERFACE Boost::unit_test_framework)

# quellmar_add_test(NAME LABEL label SOURCES ... [LIBRARIES ...] [RESOURCE_LOCK lock])
# Builds one Boost.Test program and registers it with CTest under the given label.
# Tests that open fixed ports pass RESOURCE_LOCK fixed_ports so they never run together.
# Every test links the shared test support above.
function(quellmar_add_test name)
  cmake_parse_arguments(T "" "LABEL;RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_definitions(${name} PRIVATE BOOST_TEST_DYN_LINK BOOST_TEST_MODULE=${name})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} test_support)
  add_test(NAME ${name} COMMAND ${name} --log_level=message)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
endfunction()
