// ticker_control: the COM object of one ticker (coclass QuellmarControl, interfaces
// IQuellmarControl, 2 and 3 on one vtable). It turns each call into an operation of the
// ticker's ticker_control_interface and the answer back into a COM result. It holds the ticker
// weakly: once the registry has let the ticker go, every call but StartNuvCommunication answers
// E_FAIL. No exception leaves a method: an engine failure is E_FAIL with a level-20 line, and
// the object stays usable. An array argument that may not be read (bstr_array_argument) is
// refused with E_INVALIDARG and a level-20 line. Made by IQuellmars::GetTicker as a CComObject (which locks the
// module while it lives); used on the loop's thread only.
#pragma once

#include <initializer_list>
#include <list>
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "com/quellmar_type_library.hpp"
#include "engine/ticker_control_interface.hpp"
#include "pal/atl.h"
#include "soul/log/logger_base.hpp"

class app_core;
class bstr_array_argument;

// Each name in double quotes followed by a space.
std::string join_quoted_names(std::list<std::string> const& names);

class ticker_control : public CComObjectRootEx<CComSingleThreadModel>,
                       public IDispatchImpl<IQuellmarControl3, &quellmar_control3_interface> {
public:
    ticker_control();
    ~ticker_control();

    // Names the object, makes its logger "ticker_control:" + name from the wiring object's
    // logger (none when `core` is empty) and keeps the ticker weakly.
    void Initialize(std::string const& name, boost::shared_ptr<app_core> const& core,
                    boost::weak_ptr<ticker_control_interface> ticker);

    BEGIN_COM_MAP(ticker_control)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IQuellmarControl)
    COM_INTERFACE_ENTRY(IQuellmarControl2)
    COM_INTERFACE_ENTRY(IQuellmarControl3)
    END_COM_MAP()

    HRESULT ListGroups(BSTR* result) override;
    HRESULT DeleteGroup(BSTR group_name, LONG* result) override;
    HRESULT AddGroupAfterCurrent(BSTR xml_data, LONG* result) override;
    HRESULT AddGroupBeforeCurrent(BSTR xml_data, LONG* result) override;
    HRESULT AddGroupSuperseedCurrent(BSTR xml_data, LONG* result) override;
    HRESULT AddGroupAfterGroup(BSTR group_to_follow, BSTR xml_data, LONG* result) override;
    HRESULT GetGroup(BSTR group_name, BSTR* result) override;
    HRESULT PutElement(BSTR group_name, BSTR element_data, LONG* result) override;
    HRESULT UpdateElement(BSTR group_name, BSTR element_data, LONG* result) override;
    HRESULT DeleteElement(BSTR group_name, BSTR element_key, LONG* result) override;
    HRESULT GetElement(BSTR group_name, BSTR element_key, BSTR* result) override;
    HRESULT ClearAll(LONG* result) override;
    HRESULT GetNextElement(BSTR* result) override;
    HRESULT GetCurrentGroupName(BSTR* result) override;
    HRESULT ClearGroup(BSTR group_name, LONG* result) override;
    HRESULT ClearAllAndAddGroup(BSTR xml_data, LONG* result) override;
    HRESULT DeleteGroupWhenInactive(BSTR group_name, LONG* result) override;
    HRESULT StartNuvCommunication(BSTR ticker_name, LONG* result) override;
    HRESULT AddIndependentGroup(BSTR xml_data, LONG* result) override;
    HRESULT GetGroupNames(VARIANT* result) override;
    HRESULT MoveGroup(BSTR group_to_move, BSTR group_to_follow, LONG* result) override;
    HRESULT AddGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR textdesign, BSTR startdesign,
                             BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg, BSTR on_enter,
                             LONG* result) override;
    HRESULT AddIndGroupFromText(INT interval, BSTR groupname, BSTR text, BSTR design, BSTR startdesign, BSTR enddesign,
                                BSTR textpart, INT padding, BSTR logmsg, BSTR on_enter, LONG* result) override;
    HRESULT SetNextGroup(BSTR groupname, LONG* result) override;
    HRESULT AddFlipGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR design, BSTR textpart,
                                 BSTR logmsg, INT duration, BSTR on_enter, BSTR on_exit, LONG* result) override;
    HRESULT AddIndFlipGroupFromText(INT interval, BSTR groupname, BSTR text, BSTR design, BSTR textpart, BSTR logmsg,
                                    INT duration, BSTR on_enter, BSTR on_exit, LONG* result) override;
    HRESULT RunOnce(BSTR text, BSTR design, BSTR startdesign, BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg,
                    BSTR on_enter, LONG* result) override;
    HRESULT Flush() override;
    HRESULT SetIcons(VARIANT tags, VARIANT designs, VARIANT nuv_cmds) override;
    HRESULT SetDesigns(VARIANT tags, VARIANT designs) override;
    HRESULT AddTTLGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR textdesign, BSTR startdesign,
                                BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg, BSTR on_enter, INT ttl,
                                LONG* result) override;
    HRESULT AddPriorityGroup(BSTR group_name, LONG* result) override;

private:
    // Runs the call on the ticker: E_FAIL when it is gone or when the call throws.
    template <class Call>
    HRESULT on_ticker(const char* method, Call call);
    void log(log_level level, std::string const& text);
    // True when every array may be read; else logs the first refusal at level 20.
    bool readable(const char* method, std::initializer_list<std::pair<const char*, bstr_array_argument const*>> arrays);

    std::string name_;
    boost::weak_ptr<ticker_control_interface> ticker_;
    boost::shared_ptr<soul::logger_base> logger_;
};
