# Installs the build in BUILD_DIR into the fresh prefix PREFIX and checks the result: every file
# where README.md says it goes, the system's own libraries of every installed program and
# library found in the prefix (never in the build tree), and the installed tools running from
# there, nuv with every installed plug-in loaded.
#   cmake -DBUILD_DIR=build -DPREFIX=/tmp/prefix -P cmake/install_layout_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}): ${errors}")
endif()

set(service lib/quellmar)
set(plugins ${service}/plugins/Scroller.so ${service}/plugins/pemberl.so ${service}/plugins/lorquin.so
            ${service}/plugins/zandril.so ${service}/plugins/trovisk.so)
set(libraries ${service}/libpal.so ${service}/libbastrel.so ${service}/libnuvhost.so ${service}/libfennart.so)
# The service program with shared libraries; the launcher quellmar beside it is static.
set(programs ${service}/quellmar_service bin/channel_reader bin/nuv)
set(missing "")
foreach(file ${service}/quellmar ${programs} ${libraries} ${plugins} ${service}/ticker.ini ${service}/info.ini sbin/quellmar
             lib/systemd/system/quellmar.service)
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()

# Each of the system's libraries that an installed file needs resolves into the prefix.
get_filename_component(installed_folder "${PREFIX}/${service}" REALPATH)
foreach(file ${programs} ${libraries} ${plugins})
  execute_process(COMMAND ldd "${PREFIX}/${file}" OUTPUT_VARIABLE resolved RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${file} failed: ${resolved}")
  endif()
  string(REPLACE "\n" ";" lines "${resolved}")
  foreach(line ${lines})
    if(line MATCHES "not found")
      message(FATAL_ERROR "${file}: ${line}")
    endif()
    if(line MATCHES "lib(pal|bastrel|nuvhost|fennart)\\.so => ([^ ]+)")
      get_filename_component(library "${CMAKE_MATCH_2}" REALPATH)
      get_filename_component(folder "${library}" DIRECTORY)
      if(NOT folder STREQUAL installed_folder)
        message(FATAL_ERROR "${file} loads ${library}, not the installed library")
      endif()
    endif()
  endforeach()
endforeach()

# The installed tools run from the prefix; nuv loads every installed plug-in.
execute_process(COMMAND "${PREFIX}/bin/channel_reader" --help RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out MATCHES "^Usage: channel_reader")
  message(FATAL_ERROR "installed channel_reader --help: ${result}: ${out}")
endif()
file(WRITE "${PREFIX}/empty.nuv" "")
set(plugin_paths "")
foreach(plugin ${plugins})
  list(APPEND plugin_paths "${PREFIX}/${plugin}")
endforeach()
execute_process(COMMAND "${PREFIX}/bin/nuv" "${PREFIX}/empty.nuv" ${plugin_paths}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE errors)
foreach(name Scroller pemberl lorquin zandril trovisk)
  if(NOT out MATCHES "loaded ${name}\n")
    message(FATAL_ERROR "installed nuv did not load ${name} (${result}): ${out}${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
