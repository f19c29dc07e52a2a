// The one header the system's code includes for the Windows interfaces it calls.
#pragma once

#include "pal/types.h"
#include "pal/errors.h"
#include "pal/handles.h"
