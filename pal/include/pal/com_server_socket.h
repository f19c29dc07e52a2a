// Where other processes reach a class object that this process publishes as a local server, so
// that a server program can say where it serves. Stateless; any thread.
#pragma once

#include <string>

#include "pal/com.h"

namespace pal {

// The path of the socket in the object folder through which other processes reach the class
// object that CoRegisterClassObject publishes for the class (CLSCTX_LOCAL_SERVER).
std::string class_object_socket_path(REFCLSID clsid);

}  // namespace pal
