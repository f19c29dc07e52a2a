// The activation of the ticker service's ticker list object by the COM client programs kelvaro
// and draskel: COM started on the calling thread, process security set (its result ignored),
// the class object of Quellmars fetched for a remote server named by the loopback host name
// (the platform layer serves that on this machine through the local server's socket, starting
// the registered program with "-Embedding" when none runs), one object made and asked for
// IQuellmars. One thread; the object is built and dropped on the thread that uses it.
#pragma once

#include <ostream>

#include "com/quellmar_interfaces.hpp"
#include "com_client_routines.hpp"

// What the operator reads before the exception of a class object that refused access.
extern const char* const class_object_access_message;
// What the operator reads before the exception of an object whose creation was refused.
extern const char* const create_permission_message;

class quellmars_activation {
public:
    // Activates as above. A failure throws std::runtime_error with "Couldn't initialize COM",
    // "CoGetClassObject", "Quellmars CreateInstance" or "Win32 error", ": " and the code; an
    // E_ACCESSDENIED of the class object or of the creation first writes its message to `errors`.
    // What was obtained is released as the exception leaves.
    explicit quellmars_activation(std::ostream& errors);

    // The ticker list; the activation keeps its reference.
    IQuellmars* tickers() const { return tickers_.get(); }
    // The object as the class factory made it, for further queries.
    IUnknown* object() const { return object_.get(); }

private:
    com_initializer com_;
    owned_bstr server_name_;
    // Released in the reverse order: the ticker list, the object, then the class factory.
    held_interface<IClassFactory> factory_;
    held_interface<IUnknown> object_;
    held_interface<IQuellmars> tickers_;
};
