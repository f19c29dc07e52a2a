// The class-library pieces the service's COM objects are built from, and no more: module lock
// counting (CAtlModule, also as CComModule), the object root with its interface map (CComObjectRootEx,
// BEGIN_COM_MAP), the object wrappers that count references and lock the module (CComObject,
// CComObjectCached, CComObjectNoLock), the coclass base (CComCoClass), the class factories
// (plain and singleton), and IDispatchImpl, which answers IDispatch from a type library table
// (type_library.h).
// Single-threaded model: an object is used by its apartment's thread only. The module's lock
// count is atomic, as other threads may read it.
#pragma once

#include <atomic>
#include <new>

#include "pal/type_library.h"

// The process's module: counts the locks that keep the server running (live objects, client
// locks through IClassFactory::LockServer, the program's own). The service module derives
// from it. One per process; it enters itself in _pAtlModule while it lives.
class CAtlModule {
public:
    CAtlModule();
    virtual ~CAtlModule();
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    // Add or remove one lock; the count after the change.
    virtual LONG Lock();
    virtual LONG Unlock();
    LONG GetLockCount() const { return lock_count_.load(); }

private:
    std::atomic<LONG> lock_count_{0};
};

// The module under the name of the older class library, which a test fixture makes first: the
// same lock counting, and the process's module while it lives.
class CComModule : public CAtlModule {};

// The module of the process; null while none lives (objects then lock nothing).
extern CAtlModule* _pAtlModule;

class CComSingleThreadModel {
public:
    static ULONG Increment(LONG* value) { return static_cast<ULONG>(++*value); }
    static ULONG Decrement(LONG* value) { return static_cast<ULONG>(--*value); }
};

template <class ThreadModel>
class CComObjectRootEx {
public:
    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

protected:
    LONG m_dwRef = 0;
};

namespace pal {
namespace atl {

inline void lock_module() {
    if (_pAtlModule != nullptr) _pAtlModule->Lock();
}
inline void unlock_module() {
    if (_pAtlModule != nullptr) _pAtlModule->Unlock();
}

template <class T>
struct interface_entry {
    const IID& (*iid)();
    IUnknown* (*get)(T*);
};

// QueryInterface over an interface map; the first entry also answers IUnknown.
template <class T, std::size_t N>
HRESULT query_interface(T* self, const interface_entry<T> (&entries)[N], REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (std::size_t i = 0; i < N; ++i)
        if ((i == 0 && iid == IID_IUnknown) || iid == entries[i].iid()) {
            IUnknown* found = entries[i].get(self);
            found->AddRef();
            *object = found;
            return S_OK;
        }
    return E_NOINTERFACE;
}

}  // namespace atl
}  // namespace pal

// The interface map of a class: the interfaces QueryInterface answers, in order.
#define BEGIN_COM_MAP(Class)                                     \
public:                                                          \
    HRESULT _InternalQueryInterface(REFIID iid, void** object) { \
        typedef Class _ComMapClass;                              \
        static const pal::atl::interface_entry<_ComMapClass> entries[] = {
// An interface the class derives from along a single chain.
#define COM_INTERFACE_ENTRY(Interface) \
    {&pal::uuidof<Interface>, [](_ComMapClass* self) -> IUnknown* { return static_cast<Interface*>(self); }},
// An interface answered through one of its derived interfaces (which the class derives from).
#define COM_INTERFACE_ENTRY2(Interface, Through) \
    {&pal::uuidof<Interface>,                    \
     [](_ComMapClass* self) -> IUnknown* { return static_cast<Interface*>(static_cast<Through*>(self)); }},
#define END_COM_MAP()                                             \
    }                                                             \
    ;                                                             \
    return pal::atl::query_interface(this, entries, iid, object); \
    }

namespace pal {
namespace atl {

// IUnknown of an object `Object` (derived from this) that deletes itself at its last release.
template <class Base, class Object>
class self_deleting : public Base {
public:
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        const ULONG left = this->InternalRelease();
        if (left == 0) delete static_cast<Object*>(this);
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->_InternalQueryInterface(iid, object); }

protected:
    ~self_deleting() = default;
};

}  // namespace atl
}  // namespace pal

// An object that deletes itself at its last release and locks the module while it lives.
template <class Base>
class CComObject final : public pal::atl::self_deleting<Base, CComObject<Base>> {
public:
    CComObject() { pal::atl::lock_module(); }
    ~CComObject() {
        this->FinalRelease();
        pal::atl::unlock_module();
    }

    // A new object with no references yet (the caller adds the first); FinalConstruct's failure
    // deletes it.
    static HRESULT CreateInstance(CComObject<Base>** made) {
        if (made == nullptr) return E_POINTER;
        *made = nullptr;
        CComObject<Base>* object = new (std::nothrow) CComObject<Base>();
        if (object == nullptr) return E_OUTOFMEMORY;
        object->InternalAddRef();
        const HRESULT result = object->FinalConstruct();
        object->InternalRelease();
        if (FAILED(result)) {
            delete object;
            return result;
        }
        *made = object;
        return S_OK;
    }
};

// The object a singleton class factory keeps: it locks the module while anyone but the factory
// holds it, that is while it has a second reference.
template <class Base>
class CComObjectCached final : public Base {
public:
    ~CComObjectCached() { this->FinalRelease(); }
    ULONG AddRef() override {
        const ULONG count = this->InternalAddRef();
        if (count == 2) pal::atl::lock_module();
        return count;
    }
    ULONG Release() override {
        const ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        else if (left == 1)
            pal::atl::unlock_module();
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override { return this->_InternalQueryInterface(iid, object); }
};

// An object that does not lock the module (class factories, which the module itself holds).
template <class Base>
class CComObjectNoLock final : public pal::atl::self_deleting<Base, CComObjectNoLock<Base>> {
public:
    ~CComObjectNoLock() { this->FinalRelease(); }
};

// The plain class factory: every CreateInstance makes a new object through the creator.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComSingleThreadModel> {
public:
    typedef HRESULT (*creator_function)(REFIID iid, void** object);

    void SetVoid(creator_function creator) { creator_ = creator; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (creator_ == nullptr) return E_UNEXPECTED;
        return creator_(iid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? pal::atl::lock_module() : pal::atl::unlock_module();
        return S_OK;
    }

    BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

protected:
    ~CComClassFactory() = default;

private:
    creator_function creator_ = nullptr;
};

// The singleton class factory: the first CreateInstance makes the one object, and every
// CreateInstance answers with it; the factory holds one reference until it goes.
template <class T>
class CComClassFactorySingleton : public CComClassFactory {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (object_ == nullptr) {
            CComObjectCached<T>* made = new (std::nothrow) CComObjectCached<T>();
            if (made == nullptr) return E_OUTOFMEMORY;
            made->AddRef();
            const HRESULT result = made->FinalConstruct();
            if (FAILED(result)) {
                made->Release();
                return result;
            }
            object_ = made;
        }
        return object_->QueryInterface(iid, object);
    }
    void FinalRelease() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }

protected:
    ~CComClassFactorySingleton() = default;

private:
    IUnknown* object_ = nullptr;
};

// The coclass base: the class's CLSID and its class factory (plain unless the class says
// DECLARE_CLASSFACTORY_SINGLETON).
template <class T, const CLSID* Clsid>
class CComCoClass {
public:
    typedef CComClassFactory _ClassFactory;
    static const CLSID& GetObjectCLSID() { return *Clsid; }
    // Makes a new CComObject<T> and asks it for the interface.
    static HRESULT CreateObject(REFIID iid, void** object) {
        CComObject<T>* made = nullptr;
        const HRESULT result = CComObject<T>::CreateInstance(&made);
        if (FAILED(result)) return result;
        made->AddRef();
        const HRESULT asked = made->QueryInterface(iid, object);
        made->Release();
        return asked;
    }
};

#define DECLARE_CLASSFACTORY_SINGLETON(Class) typedef CComClassFactorySingleton<Class> _ClassFactory;

namespace pal {
namespace atl {

// The class object of a coclass T (its _ClassFactory), with one reference for the caller; it
// does not lock the module.
template <class T>
HRESULT make_class_object(IClassFactory** factory) {
    if (factory == nullptr) return E_POINTER;
    typedef CComObjectNoLock<typename T::_ClassFactory> factory_object;
    factory_object* made = new (std::nothrow) factory_object();
    if (made == nullptr) return E_OUTOFMEMORY;
    made->SetVoid(&T::CreateObject);
    made->AddRef();
    *factory = made;
    return S_OK;
}

}  // namespace atl
}  // namespace pal

// IDispatch of the interface I answered from its type library table.
template <class I, const pal::interface_description& (*Table)()>
class IDispatchImpl : public I {
public:
    // The table stands in for type information objects, so none are given out.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return pal::dispatch_ids_of_names(Table(), iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argument_error) override {
        return pal::dispatch_invoke(Table(), static_cast<I*>(this), id, iid, flags, params, result, argument_error);
    }

protected:
    ~IDispatchImpl() = default;
};
