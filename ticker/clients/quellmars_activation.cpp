/*
 * Defines the two operator messages and the activation's constructor, which sets process security,
 * registers the proxy library, fetches the class factory, makes one object and queries it for the
 * ticker list. Each COM result is kept before it is checked, so an E_ACCESSDENIED can write its
 * message to the error stream before check_hresult throws. The members fill in that order, each
 * step using the one before.
 */
#include "quellmars_activation.hpp"

#include "com/quellmar_type_library.hpp"

// Written only when CoGetClassObject answers E_ACCESSDENIED; the client tests compare the error
// stream with this text.
const char* const class_object_access_message =
    "\nError: Access was denied to a COM class object\n"
    "\tThis probably means that the requested class object (on the\n"
    "\ttarget host) is not currently running, and that the current\n"
    "\taccount identity does not have permission to launch the\n"
    "\tapplication or service hosting the class object.  To fix\n"
    "\tthis, start the application or service hosting the class\n"
    "\tobject on the target host.\n\n";

const char* const create_permission_message =
    "\nError: Was not allowed to create COM object:\n"
    "\tThis probably means that the COM class object responsible\n"
    "\tfor creating the COM object is running (on the target\n"
    "\thost), but the Access Control List (ACL) of that class\n"
    "\tobject does not grant permission to the account ID which\n"
    "\twe're identified as through the COM connection.\n\n"
    "\tThe problem is probably one of the following:\n"
    "\t 1. The current process isn't running under the correct\n"
    "\t    account.  To fix this, log in as a different user, or\n"
    "\t    select \"Run As...\" when starting the application.\n"
    "\t 2. Our identity isn't properly established at the host\n"
    "\t    side of the Distributed COM connection.  This can occur\n"
    "\t    when the local and remote machines are not registered\n"
    "\t    on the same NT Domain, or the domain server is\n"
    "\t    unreachable.  To fix this, register both machines on\n"
    "\t    the same domain and use run the client application under\n"
    "\t    a domain account.\n"
    "\t 3. Our identity hasn't been given access in the default\n"
    "\t    ACL of the application or service hosting the COM class\n"
    "\t    object.  To fix this, use the dcomcnfg application on\n"
    "\t    the target host to grant access permissions for the\n"
    "\t    identity used by the client application.\n\n";

// com_ is the first member built, so COM is already initialised on this thread when the body
// begins.
quellmars_activation::quellmars_activation(std::ostream& errors) {
    // A process that has set its security already goes on with what it set.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
    // The proxies of the service's interfaces are made from its type library table, which the
    // client carries as it carries the interface declarations.
    pal::register_proxy_library(quellmar_type_library());

    *server_name_.out() = to_bstr("localhost");
    // The pointer refers to the member server_name_, which stays alive for the whole call; no
    // authentication information is passed.
    COSERVERINFO server = {0, server_name_.get(), nullptr, 0};
    // Only the remote-server context is asked for, so no in-process or plain local class is taken.
    const HRESULT got =
        CoGetClassObject(CLSID_Quellmars, CLSCTX_REMOTE_SERVER, &server, IID_IClassFactory, factory_.out_void());
    if (got == E_ACCESSDENIED) errors << class_object_access_message << std::flush;
    check_hresult(got, "CoGetClassObject");

    // No outer object, so no aggregation; IUnknown is asked for so object_ can serve further
    // queries, as draskel's second IQuellmars.
    const HRESULT made = factory_->CreateInstance(nullptr, IID_IUnknown, object_.out_void());
    if (made == E_ACCESSDENIED) errors << create_permission_message << std::flush;
    check_hresult(made, "Quellmars CreateInstance");

    check_com_call(object_->QueryInterface(IID_IQuellmars, tickers_.out_void()));
}
