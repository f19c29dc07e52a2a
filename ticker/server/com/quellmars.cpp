#include "com/quellmars.hpp"

#include <exception>
#include <ostream>
#include <string>

#include "com/bstr_text.hpp"
#include "com/ticker_control.hpp"
#include "engine/ticker_name.hpp"
#include "service/app_core.hpp"
#include "soul/os/one_line.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// Why a client's argument names no ticker, or null when it does. Arguments of other types reach
// the method converted to text by the automation rules (42 becomes "42"), and those stay names,
// as do a null and an empty text (the empty name); but a NUL character would cut the name short
// or carry into it, and the name itself keeps the rule of every ticker's name (not too long for
// its objects).
const char* argument_name_refusal(BSTR argument, std::string const& name) {
    const UINT length = SysStringLen(argument);
    for (UINT i = 0; i < length; ++i)
        if (argument[i] == 0) return "refused a ticker name holding a NUL character";
    return ticker_name_refusal(name);
}

}  // namespace

void CQuellmars::Initialize(boost::shared_ptr<app_core> const& core) {
    tickers_ = core->tickers();
    if (core->logger()) logger_ = core->logger()->create_sublogger("Quellmars", soul::level::parent);
}

void CQuellmars::EnsureInitialized() {
    if (tickers_) return;
    // The COM runtime makes this object through its class factory, which has no way to hand it
    // the wiring object: it takes it from the process-wide reference at its first call.
    if (const boost::shared_ptr<app_core> core = lock_process_app_core()) Initialize(core);
}

void CQuellmars::log(log_level level, std::string const& text) {
    SOUL_LOG(logger_, level) << text << "\n";
}

template <class Call>
HRESULT CQuellmars::on_registry(const char* method, Call call) {
    try {
        EnsureInitialized();
        if (!tickers_) {
            log(soul::level::failure, std::string(method) + ": the ticker registry is not set up");
            return E_FAIL;
        }
        return call(*tickers_);
    } catch (std::exception const& failure) {
        log(soul::level::failure, std::string(method) + ": " + soul::peer_text(soul::one_line(failure.what())).str());
    } catch (...) {
        log(soul::level::failure, std::string(method) + ": unknown exception");
    }
    return E_FAIL;
}

HRESULT CQuellmars::AddTicker(BSTR ticker_name, LONG* result) {
    *result = 0;
    return on_registry("AddTicker", [&](tickers_interface& tickers) {
        const std::string name = bstr_to_text(ticker_name);
        if (const char* refusal = argument_name_refusal(ticker_name, name)) {
            log(soul::level::failure, std::string("AddTicker: ") + refusal);
            return S_OK;
        }
        const ticker_result added = tickers.AddTicker(name);
        if (added.success)
            *result = 1;
        else
            log(soul::level::failure, "AddTicker: " + added.text);
        return S_OK;
    });
}

HRESULT CQuellmars::ListTickers(BSTR* result) {
    *result = nullptr;
    return on_registry("ListTickers", [&](tickers_interface& tickers) {
        *result = full_text_to_bstr(tickers.ListTickers().text);
        return S_OK;
    });
}

HRESULT CQuellmars::DeleteTicker(BSTR ticker_name, LONG* result) {
    *result = 0;
    return on_registry("DeleteTicker", [&](tickers_interface& tickers) {
        const ticker_result deleted = tickers.DeleteTicker(bstr_to_text(ticker_name));
        if (deleted.success)
            *result = 1;
        else
            log(soul::level::failure, "DeleteTicker: " + deleted.text);
        return S_OK;
    });
}

HRESULT CQuellmars::GetTicker(BSTR ticker_name, IQuellmarControl2** result) {
    // Null for a ticker the registry does not give, so that no caller reads a stale pointer.
    *result = nullptr;
    return on_registry("GetTicker", [&](tickers_interface& tickers) {
        const std::string name = bstr_to_text(ticker_name);
        const boost::shared_ptr<ticker_control_interface> ticker = tickers.GetTicker(name);
        if (!ticker) return S_OK;
        CComObject<ticker_control>* control = nullptr;
        const HRESULT made = CComObject<ticker_control>::CreateInstance(&control);
        if (FAILED(made)) return made;
        control->AddRef();
        try {
            // The control object makes its logger from the wiring object's; this object keeps
            // only what it uses of the wiring object (the registry), so it looks it up again.
            control->Initialize(name, lock_process_app_core(), ticker);
        } catch (...) {
            control->Release();  // the caller never sees it
            throw;
        }
        *result = control;
        return S_OK;
    });
}

boost::shared_ptr<CComObject<CQuellmars>> create_quellmars_object(boost::shared_ptr<app_core> const& core) {
    CComObject<CQuellmars>* object = nullptr;
    if (FAILED(CComObject<CQuellmars>::CreateInstance(&object))) throw std::bad_alloc();
    object->AddRef();
    boost::shared_ptr<CComObject<CQuellmars>> held(object, [](CComObject<CQuellmars>* o) { o->Release(); });
    object->Initialize(core);
    return held;
}
