// The scripted walk through the ticker service's COM interface that the in-process exerciser and
// the COM client exerciser share: it creates, fills, steers and deletes the tickers "unittest"
// and "unittest2" through IQuellmars and the ticker control interfaces, checking every answer
// with Boost.Test, and writes one progress line per step to standard output. Runs on the calling
// thread, which must be allowed to call the object (in-process: any; through COM: initialised).
#pragma once

#include <string>

#include "com/quellmar_interfaces.hpp"
#include "pal/oleauto.h"

// Takes over one reference to `tickers` and releases it, with every interface it obtained,
// before returning. A failed HRESULT of a guarded call leaves as std::runtime_error.
void tickers_api_scenario(IQuellmars* tickers);

// The one-line group document of a group `name` with one element keyed "1", design `design`
// and one control value labelled "1" holding `text`; nothing is escaped. The caller frees it.
BSTR make_group_xml(std::string name, std::string design, std::string text);
