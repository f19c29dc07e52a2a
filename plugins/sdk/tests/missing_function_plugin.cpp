// A plug-in built against a host function this host does not offer: loading it must fail with
// the function's name. Its library is linked without --no-undefined, as one built against
// another host's interface would be.
#include "nuv/host.h"

extern "C" int _api__container_get_unheard_of(int container);

extern "C" __attribute__((visibility("default"))) int PLUGIN_INIT() {
    koRegisterPlugin("missing");
    return _api__container_get_unheard_of(-1);
}
