// The one header the system's code includes for the Windows interfaces it calls.
#pragma once

#include "pal/types.h"
#include "pal/errors.h"
#include "pal/handles.h"
#include "pal/sync.h"
#include "pal/named.h"
#include "pal/wait.h"
#include "pal/messages.h"
#include "pal/time.h"
#include "pal/threadpool.h"
#include "pal/system.h"
#include "pal/process.h"
#include "pal/code_pages.h"
#include "pal/file_io.h"
#include "pal/iocp.h"
#include "pal/sockets.h"
#include "pal/name_lookup.h"
