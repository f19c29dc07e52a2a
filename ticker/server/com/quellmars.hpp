// CQuellmars: the COM object of the ticker list (coclass Quellmars, interface IQuellmars), the
// COM entry into the ticker registry. Its class factory is a singleton: every client gets the
// one object. It initialises itself on its first call from the process-wide wiring object, or
// at once when made by create_quellmars_object. No exception leaves a method: a failure of the
// registry is E_FAIL with a level-20 line; AddTicker refuses a name holding a NUL character and
// a name no ticker may have with result 0 and a level-20 line. Loop thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "com/quellmar_type_library.hpp"
#include "engine/tickers_interface.hpp"
#include "pal/atl.h"
#include "soul/log/logger_base.hpp"

class app_core;

class CQuellmars : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<CQuellmars, &CLSID_Quellmars>,
                   public IDispatchImpl<IQuellmars, &quellmars_interface> {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CQuellmars)

    BEGIN_COM_MAP(CQuellmars)
    COM_INTERFACE_ENTRY(IQuellmars)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // Takes the wiring object's ticker registry and makes the logger "Quellmars".
    void Initialize(boost::shared_ptr<app_core> const& core);
    // Initialize with the process-wide wiring object while the registry is still empty.
    void EnsureInitialized();

    // Result 1 when the registry made the ticker. A refusal is S_OK with result 0 and a level-20
    // line, so that an Automation client reads it from the result: the registry's, and before
    // the registry one of a name holding a NUL character or too long for its objects' names.
    HRESULT AddTicker(BSTR ticker_name, LONG* result) override;
    HRESULT ListTickers(BSTR* result) override;
    HRESULT DeleteTicker(BSTR ticker_name, LONG* result) override;
    HRESULT GetTicker(BSTR ticker_name, IQuellmarControl2** result) override;

private:
    // Initialises, then runs the call on the registry: E_FAIL when there is none (the program is
    // not set up) or when the call throws.
    template <class Call>
    HRESULT on_registry(const char* method, Call call);
    void log(log_level level, std::string const& text);

    boost::shared_ptr<tickers_interface> tickers_;
    boost::shared_ptr<soul::logger_base> logger_;
};

// A ticker list object for use in this process without the COM runtime, initialised with the
// wiring object; the pointer's deleter releases it.
boost::shared_ptr<CComObject<CQuellmars>> create_quellmars_object(boost::shared_ptr<app_core> const& core);
