// The DTC interfaces the driver works with, declared here in their documented
// method order as abstract classes (the Itanium C++ ABI lays their virtual
// tables out in that order), and the export of the DTC support library that
// hands out the transaction manager's object. The support library is opened
// at run time: ZDX_DTC_LIB names it.
#pragma once
#include <cstdint>
#include <cstring>

#include "agent/xid.h"

// Windows type names clash with the ODBC headers: only HRESULT keeps its own.
using HRESULT = int32_t;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

inline bool IsEqualGUID(REFIID a, REFIID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT XACT_S_READONLY = 0x0004D002;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// Made by the driver.
constexpr HRESULT E_XA_AGENT_FAIL = static_cast<HRESULT>(0x80044001u);
constexpr HRESULT E_ZDX_DSN2HNDL_FAIL = static_cast<HRESULT>(0x80044002u);
constexpr HRESULT E_XA_INFO_FAIL = static_cast<HRESULT>(0x80044006u);

inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_ITransaction = {0x0FB15084, 0xAF41, 0x11CE, {0xBD, 0x2B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};
constexpr IID IID_ITransactionEnlistmentAsync = {
    0x0FB15081, 0xAF41, 0x11CE, {0xBD, 0x2B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};
constexpr IID IID_ITransactionResourceAsync = {
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
constexpr IID IID_IDtcToXaHelperSinglePipe = {
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};

// Opaque to the driver: only passed on.
struct BOID {
    uint8_t rgb[16];
};
using XACTUOW = BOID;
struct IMoniker;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
protected:
    ~IUnknown() = default;
};

// The application's transaction; the driver only passes it on.
class ITransaction : public IUnknown {
public:
    virtual HRESULT Commit(int32_t fRetaining, uint32_t grfTC, uint32_t grfRM) = 0;
    virtual HRESULT Abort(BOID* pboidReason, int32_t fRetaining, int32_t fAsync) = 0;
    virtual HRESULT GetTransactionInfo(void* pinfo) = 0;
protected:
    ~ITransaction() = default;
};

// Implemented by the driver: DTC drives the branch through it.
class ITransactionResourceAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequest(int32_t fRetaining, uint32_t grfRM, int32_t fWantMoniker, int32_t fSinglePhase) = 0;
    virtual HRESULT CommitRequest(uint32_t grfRM, XACTUOW* pNewUOW) = 0;
    virtual HRESULT AbortRequest(BOID* pboidReason, int32_t fRetaining, XACTUOW* pNewUOW) = 0;
    virtual HRESULT TMDown() = 0;
protected:
    ~ITransactionResourceAsync() = default;
};

// DTC's side of one enlistment: the driver reports each outcome to it.
class ITransactionEnlistmentAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequestDone(HRESULT hr, IMoniker* pmk, BOID* pboidReason) = 0;
    virtual HRESULT CommitRequestDone(HRESULT hr) = 0;
    virtual HRESULT AbortRequestDone(HRESULT hr) = 0;
protected:
    ~ITransactionEnlistmentAsync() = default;
};

class IDtcToXaHelperSinglePipe : public IUnknown {
public:
    // Registers a resource manager: the connect text is its XA open string,
    // clientDll the library DTC loads (GetXaSwitch) for recovery.
    virtual HRESULT XARMCreate(char* dsn, char* clientDll, uint32_t* rmCookie) = 0;
    virtual HRESULT ConvertTridToXID(ITransaction* transaction, uint32_t rmCookie, XID* xid) = 0;
    virtual HRESULT EnlistWithRM(uint32_t rmCookie, ITransaction* transaction, ITransactionResourceAsync* resource,
                                 ITransactionEnlistmentAsync** enlistment) = 0;
    virtual void ReleaseRMCookie(uint32_t rmCookie, int32_t normal) = 0;
protected:
    ~IDtcToXaHelperSinglePipe() = default;
};

// The support library's export that hands out the transaction manager's
// object: (host, manager name, interface id, two reserved values, a
// reserved pointer, out object).
using DtcGetManagerFn = HRESULT (*)(const char* host, const char* tmName, REFIID riid, uint32_t reserved1,
                                    uint16_t reserved2, void* reserved3, void** out);
constexpr const char kDtcGetManagerExport[] = "ZdxDtcGetTransactionManager";
