// The named semaphore a running ticker service holds in its object folder, so that only one runs
// there; tools that read a ticker's channels look for it to tell a folder without a service from
// a service without that ticker. A constant; any thread.
#pragma once

const char service_instance_name[] = "QUELLMAR_SINGLETON";
