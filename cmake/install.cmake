# Installation beside the service's own (ticker/server/quellmar): the renderer plug-ins in
# <prefix>/lib/quellmar/plugins, the libraries they load beside the service's in
# <prefix>/lib/quellmar, and the tools of the README's walkthrough in <prefix>/bin. Every
# installed program and library finds the system's shared libraries in <prefix>/lib/quellmar.
set(QUELLMAR_PLUGINS Scroller pemberl lorquin zandril trovisk)
install(TARGETS ${QUELLMAR_PLUGINS} LIBRARY DESTINATION ${QUELLMAR_PLUGIN_INSTALL_DIR})
set_target_properties(${QUELLMAR_PLUGINS} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS nuvhost fennart LIBRARY DESTINATION ${QUELLMAR_INSTALL_DIR})
set_target_properties(pal bastrel nuvhost fennart PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS channel_reader nuv RUNTIME DESTINATION bin)
set_target_properties(channel_reader nuv PROPERTIES INSTALL_RPATH "$ORIGIN/../${QUELLMAR_INSTALL_DIR}")

# An install into a fresh prefix has every file where README.md says, and what is installed
# finds its libraries there.
add_test(NAME quellmar_install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-layout-test
                 -P ${PROJECT_SOURCE_DIR}/cmake/install_layout_test.cmake)
set_tests_properties(quellmar_install_layout PROPERTIES LABELS "quellmar;service" TIMEOUT 120)
