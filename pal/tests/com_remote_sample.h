// The sample class of the cross-process COM tests: its interfaces and their type library table,
// shared by the test program (the client) and the server program that serves the class.
#pragma once

#include "pal/type_library.h"

const CLSID CLSID_RemoteSample = {0x2B7D41E0u, 0x5C93, 0x4F28, {0x8A, 0x16, 0xE3, 0x70, 0x4D, 0x9C, 0x21, 0xB5}};
const IID IID_IRemoteSample = {0x2B7D41E1u, 0x5C93, 0x4F28, {0x8A, 0x16, 0xE3, 0x70, 0x4D, 0x9C, 0x21, 0xB5}};
const IID IID_IRemoteSample2 = {0x2B7D41E2u, 0x5C93, 0x4F28, {0x8A, 0x16, 0xE3, 0x70, 0x4D, 0x9C, 0x21, 0xB5}};
const IID IID_IRemoteChild = {0x2B7D41E3u, 0x5C93, 0x4F28, {0x8A, 0x16, 0xE3, 0x70, 0x4D, 0x9C, 0x21, 0xB5}};
const GUID LIBID_RemoteSample = {0x2B7D41E4u, 0x5C93, 0x4F28, {0x8A, 0x16, 0xE3, 0x70, 0x4D, 0x9C, 0x21, 0xB5}};

struct IRemoteChild : IDispatch {
    virtual HRESULT Name(BSTR* result) = 0;

protected:
    ~IRemoteChild() = default;
};

struct IRemoteSample : IDispatch {
    virtual HRESULT Echo(BSTR text, BSTR* result) = 0;
    virtual HRESULT Add(INT first, INT second, LONG* result) = 0;
    // Gives the value back as it came.
    virtual HRESULT Mirror(VARIANT value, VARIANT* result) = 0;
    // Fails with the HRESULT given.
    virtual HRESULT Fail(INT code) = 0;
    virtual HRESULT Child(BSTR name, IRemoteChild** result) = 0;
    // The name of a child passed back as an object reference.
    virtual HRESULT NameOf(VARIANT child, BSTR* result) = 0;
    // The server's process id, its arguments (after the program), and the number of sample and
    // child objects alive in it.
    virtual HRESULT ProcessId(LONG* result) = 0;
    virtual HRESULT Arguments(BSTR* result) = 0;
    virtual HRESULT LiveObjects(LONG* result) = 0;
    // 1 when the call runs on the thread that entered the class object, inside its loop's
    // DispatchMessageW.
    virtual HRESULT OnLoopThread(LONG* result) = 0;
    // Ends the server process in the middle of the call, with that exit code.
    virtual HRESULT Die(INT code) = 0;

protected:
    ~IRemoteSample() = default;
};

struct IRemoteSample2 : IRemoteSample {
    virtual HRESULT Twice(BSTR text, BSTR* result) = 0;

protected:
    ~IRemoteSample2() = default;
};

PAL_DECLARE_INTERFACE_ID(IRemoteChild, IID_IRemoteChild)
PAL_DECLARE_INTERFACE_ID(IRemoteSample, IID_IRemoteSample)
PAL_DECLARE_INTERFACE_ID(IRemoteSample2, IID_IRemoteSample2)

inline const pal::interface_description& remote_child_table() {
    static const pal::interface_description table = {
        "IRemoteChild",
        IID_IRemoteChild,
        nullptr,
        "IRemoteChild Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
        {pal::bind_method<&IRemoteChild::Name>(1, "Name", "method Name", {{"result", VT_BSTR, true}})}};
    return table;
}

inline const pal::interface_description& remote_sample_table() {
    typedef IRemoteSample iface;
    static const pal::parameter_description long_result = {"result", VT_I4, true};
    static const pal::parameter_description text_result = {"result", VT_BSTR, true};
    static const pal::interface_description table = {
        "IRemoteSample",
        IID_IRemoteSample,
        nullptr,
        "IRemoteSample Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
        {
            pal::bind_method<&iface::Echo>(1, "Echo", "method Echo", {{"text", VT_BSTR}, text_result}),
            pal::bind_method<&iface::Add>(2, "Add", "method Add", {{"first", VT_INT}, {"second", VT_INT}, long_result}),
            pal::bind_method<&iface::Mirror>(3, "Mirror", "method Mirror",
                                             {{"value", VT_VARIANT}, {"result", VT_VARIANT, true}}),
            pal::bind_method<&iface::Fail>(4, "Fail", "method Fail", {{"code", VT_INT}}),
            pal::bind_method<&iface::Child>(5, "Child", "method Child",
                                            {{"name", VT_BSTR}, {"result", VT_DISPATCH, true, "IRemoteChild"}}),
            pal::bind_method<&iface::NameOf>(6, "NameOf", "method NameOf", {{"child", VT_VARIANT}, text_result}),
            pal::bind_method<&iface::ProcessId>(7, "ProcessId", "method ProcessId", {long_result}),
            pal::bind_method<&iface::Arguments>(8, "Arguments", "method Arguments", {text_result}),
            pal::bind_method<&iface::LiveObjects>(9, "LiveObjects", "method LiveObjects", {long_result}),
            pal::bind_method<&iface::OnLoopThread>(10, "OnLoopThread", "method OnLoopThread", {long_result}),
            pal::bind_method<&iface::Die>(11, "Die", "method Die", {{"code", VT_INT}}),
        }};
    return table;
}

inline const pal::interface_description& remote_sample2_table() {
    static const pal::interface_description table = {
        "IRemoteSample2",
        IID_IRemoteSample2,
        &remote_sample_table(),
        "IRemoteSample2 Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
        {pal::bind_method<&IRemoteSample2::Twice>(12, "Twice", "method Twice",
                                                  {{"text", VT_BSTR}, {"result", VT_BSTR, true}})}};
    return table;
}

inline const pal::type_library_description& remote_sample_library() {
    static const pal::coclass_description coclass = {
        "RemoteSample", CLSID_RemoteSample, "RemoteSample Class", TYPEFLAG_FCANCREATE, {&remote_sample2_table()}};
    static const pal::type_library_description library = {
        "RemoteSampleLib",
        LIBID_RemoteSample,
        1,
        0,
        0,
        "RemoteSample 1.0 Type Library",
        {{&coclass, nullptr}, {nullptr, &remote_sample2_table()}, {nullptr, &remote_child_table()}}};
    return library;
}
