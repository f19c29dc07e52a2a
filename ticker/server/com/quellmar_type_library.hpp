// The type library QUELLMARLib of the ticker service as one table (pal/type_library.h): its
// interfaces with their DISPIDs, parameters and help strings, its coclasses, and the identifiers
// and registrar scripts of the server. Built on first use, then only read: any thread.
#pragma once

#include <string>

#include "com/quellmar_interfaces.hpp"
#include "pal/type_library.h"

const pal::interface_description& quellmars_interface();
const pal::interface_description& quellmar_control_interface();
const pal::interface_description& quellmar_control2_interface();
const pal::interface_description& quellmar_control3_interface();
const pal::type_library_description& quellmar_type_library();

namespace quellmar_server {

// The service name (string resource 100).
extern const char* const service_name;
// The AppID of the COM server, named by the class registration.
extern const char* const server_app_id;
// The AppID of the service module, which keeps the "LocalService" value.
extern const char* const module_app_id;
extern const char* const program_id;                      // "Quellmar.Quellmars.1"
extern const char* const version_independent_program_id;  // "Quellmar.Quellmars"

// The registrar scripts: 101 registers the AppID, 102 the class Quellmars.
extern const char* const app_id_script;
extern const char* const quellmars_class_script;

// Registers (or unregisters) the server at `module_path`: the type library, then the class
// script. The first failure's HRESULT.
HRESULT register_server(std::string const& module_path, bool do_register);
// Registers (or unregisters) the AppID: script 101.
HRESULT register_app_id(std::string const& module_path, bool do_register);

}  // namespace quellmar_server
