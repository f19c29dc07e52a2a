/*
 * Tracks the newest CAtlModule in _pAtlModule, cleared only by that module, and counts its locks.
 */
#include "pal/atl.h"

CAtlModule* _pAtlModule = nullptr;

CAtlModule::CAtlModule() {
    _pAtlModule = this;
}

CAtlModule::~CAtlModule() {
    if (_pAtlModule == this) _pAtlModule = nullptr;
}

LONG CAtlModule::Lock() {
    return ++lock_count_;
}

LONG CAtlModule::Unlock() {
    return --lock_count_;
}
