// The COM interfaces of the ticker service (type library QUELLMARLib): IQuellmars, the ticker
// list, and IQuellmarControl with its extensions 2 and 3, the control of one ticker; their
// identifiers and those of the library, its coclasses and the server. The vtable of each is
// IDispatch's seven entries, then the methods in DISPID order, base interface first; the type
// library table (quellmar_type_library.hpp) binds every row to these members.
#pragma once

#include "pal/oleauto.h"

// Defined in quellmar_type_library.cpp, whose registration scripts also repeat several of these
// values as text.
extern const GUID LIBID_QUELLMARLib;
extern const IID IID_IQuellmars;
extern const IID IID_IQuellmarControl;
extern const IID IID_IQuellmarControl2;
extern const IID IID_IQuellmarControl3;
extern const CLSID CLSID_Quellmars;
extern const CLSID CLSID_QuellmarControl;

// Reordering these declarations or inserting one in the middle moves every later vtable slot.
// Existing callers and the DISPID rows of the type library table would then point at the wrong
// method.
struct IQuellmarControl : IDispatch {
    // Each method returns an HRESULT and hands its value back through its last pointer, which the
    // table describes as a parameter named "result".
    virtual HRESULT ListGroups(BSTR* result) = 0;
    virtual HRESULT DeleteGroup(BSTR group_name, LONG* result) = 0;
    virtual HRESULT AddGroupAfterCurrent(BSTR xml_data, LONG* result) = 0;
    virtual HRESULT AddGroupBeforeCurrent(BSTR xml_data, LONG* result) = 0;
    virtual HRESULT AddGroupSuperseedCurrent(BSTR xml_data, LONG* result) = 0;
    virtual HRESULT AddGroupAfterGroup(BSTR group_to_follow, BSTR xml_data, LONG* result) = 0;
    virtual HRESULT GetGroup(BSTR group_name, BSTR* result) = 0;
    virtual HRESULT PutElement(BSTR group_name, BSTR element_data, LONG* result) = 0;
    virtual HRESULT UpdateElement(BSTR group_name, BSTR element_data, LONG* result) = 0;
    virtual HRESULT DeleteElement(BSTR group_name, BSTR element_key, LONG* result) = 0;
    virtual HRESULT GetElement(BSTR group_name, BSTR element_key, BSTR* result) = 0;
    virtual HRESULT ClearAll(LONG* result) = 0;
    virtual HRESULT GetNextElement(BSTR* result) = 0;
    virtual HRESULT GetCurrentGroupName(BSTR* result) = 0;
    virtual HRESULT ClearGroup(BSTR group_name, LONG* result) = 0;
    virtual HRESULT ClearAllAndAddGroup(BSTR xml_data, LONG* result) = 0;
    virtual HRESULT DeleteGroupWhenInactive(BSTR group_name, LONG* result) = 0;
    virtual HRESULT StartNuvCommunication(BSTR ticker_name, LONG* result) = 0;
    virtual HRESULT AddIndependentGroup(BSTR xml_data, LONG* result) = 0;

protected:
    // Protected and non-virtual: no code can delete an object through this interface, so its
    // lifetime goes through IUnknown's AddRef and Release.
    ~IQuellmarControl() = default;
};

// Adds the methods with DISPIDs 20 to 30 after the 19 it inherits, so a client that knows only
// IQuellmarControl still finds the same first slots.
struct IQuellmarControl2 : IQuellmarControl {
    virtual HRESULT GetGroupNames(VARIANT* result) = 0;
    virtual HRESULT MoveGroup(BSTR group_to_move, BSTR group_to_follow, LONG* result) = 0;
    // The table describes the INT arguments as VT_INT. Its parameter lists repeat this exact order
    // of the many text arguments, so the two must change together.
    virtual HRESULT AddGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR textdesign, BSTR startdesign,
                                     BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg, BSTR on_enter,
                                     LONG* result) = 0;
    virtual HRESULT AddIndGroupFromText(INT interval, BSTR groupname, BSTR text, BSTR design, BSTR startdesign,
                                        BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg, BSTR on_enter,
                                        LONG* result) = 0;
    virtual HRESULT SetNextGroup(BSTR groupname, LONG* result) = 0;
    virtual HRESULT AddFlipGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR design, BSTR textpart,
                                         BSTR logmsg, INT duration, BSTR on_enter, BSTR on_exit, LONG* result) = 0;
    virtual HRESULT AddIndFlipGroupFromText(INT interval, BSTR groupname, BSTR text, BSTR design, BSTR textpart,
                                            BSTR logmsg, INT duration, BSTR on_enter, BSTR on_exit, LONG* result) = 0;
    virtual HRESULT RunOnce(BSTR text, BSTR design, BSTR startdesign, BSTR enddesign, BSTR textpart, INT padding,
                            BSTR logmsg, BSTR on_enter, LONG* result) = 0;
    // Takes no argument and returns only its HRESULT.
    virtual HRESULT Flush() = 0;
    // Taken by value and described as VT_VARIANT, so the type each one holds is known only when
    // the call arrives.
    virtual HRESULT SetIcons(VARIANT tags, VARIANT designs, VARIANT nuv_cmds) = 0;
    virtual HRESULT SetDesigns(VARIANT tags, VARIANT designs) = 0;

protected:
    ~IQuellmarControl2() = default;
};

// Adds DISPIDs 31 and 32. It is reached through the QuellmarControl coclass, which lists all three
// control interfaces.
struct IQuellmarControl3 : IQuellmarControl2 {
    virtual HRESULT AddTTLGroupFromText(BSTR group_to_follow, BSTR groupname, BSTR text, BSTR textdesign,
                                        BSTR startdesign, BSTR enddesign, BSTR textpart, INT padding, BSTR logmsg,
                                        BSTR on_enter, INT ttl, LONG* result) = 0;
    virtual HRESULT AddPriorityGroup(BSTR group_name, LONG* result) = 0;

protected:
    ~IQuellmarControl3() = default;
};

struct IQuellmars : IDispatch {
    virtual HRESULT AddTicker(BSTR ticker_name, LONG* result) = 0;
    virtual HRESULT ListTickers(BSTR* result) = 0;
    virtual HRESULT DeleteTicker(BSTR ticker_name, LONG* result) = 0;
    // Returns the ticker's control as IQuellmarControl2, which the table describes as a
    // VT_DISPATCH result with that interface name.
    virtual HRESULT GetTicker(BSTR ticker_name, IQuellmarControl2** result) = 0;

protected:
    ~IQuellmars() = default;
};

PAL_DECLARE_INTERFACE_ID(IQuellmars, IID_IQuellmars)
PAL_DECLARE_INTERFACE_ID(IQuellmarControl, IID_IQuellmarControl)
PAL_DECLARE_INTERFACE_ID(IQuellmarControl2, IID_IQuellmarControl2)
PAL_DECLARE_INTERFACE_ID(IQuellmarControl3, IID_IQuellmarControl3)
