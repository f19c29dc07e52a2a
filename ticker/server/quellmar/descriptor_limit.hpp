// The service's descriptor limit: every client connection takes a descriptor, so the service
// uses all the system lets it have rather than the login default of 1,024. Main thread, at start.
#pragma once

// Raises the soft limit on open descriptors to the hard limit. Nothing when they are equal (the
// service manager set both) or the system refuses; the service then runs with what it has.
void raise_descriptor_limit();
