// A simulated DTC support library for the tests: it hands out a transaction
// manager object whose XA helper registers resource managers, turns
// transactions into XIDs and takes enlistments, and it drives the enlisted
// resources' two-phase commit, abort and TMDown on threads of its own, as
// DTC does. Recovery loads the library a resource manager named and goes
// through its XA switch (GetXaSwitch).
//
// The driver opens it through ZDX_DTC_LIB; a test links it too and steers
// it through the functions below (one instance: the same file is loaded).
#pragma once
#include <stdint.h>

#include "xa/dtc/dtc_iface.h"

#define DTCSIM_API extern "C" __attribute__((visibility("default")))

// Forgets resource managers, transactions and scripts.
DTCSIM_API void dtcsim_reset();

// A new transaction; the caller holds one reference (Release it).
DTCSIM_API ITransaction* dtcsim_begin();

// The steps of a commit, each request on a thread of its own; each returns
// the worst outcome its resources reported through the enlistment.
DTCSIM_API HRESULT dtcsim_prepare(ITransaction* tx);
DTCSIM_API HRESULT dtcsim_commit_prepared(ITransaction* tx);
DTCSIM_API HRESULT dtcsim_abort(ITransaction* tx);
// TMDown to every resource; afterwards the transaction forgets them.
DTCSIM_API HRESULT dtcsim_tm_down(ITransaction* tx);
// Recovery of the transaction's branches through each resource manager's
// XA switch: commits (or rolls back) the branches recover reports for it.
// The number of branches decided, or a negative XA code.
DTCSIM_API int dtcsim_recover(ITransaction* tx, int commit);

// Registered resource managers, in order: the open string (connect text)
// and the library named at XARMCreate; whether the cookie was released.
DTCSIM_API int dtcsim_rm_count();
DTCSIM_API const char* dtcsim_rm_open_string(int index);
DTCSIM_API const char* dtcsim_rm_library(int index);
DTCSIM_API int dtcsim_rm_released(int index);
// Enlistments the transaction holds now.
DTCSIM_API int dtcsim_enlisted(ITransaction* tx);
// Kernel thread id of the last call of a resource method ("PrepareRequest",
// "CommitRequest", "AbortRequest", "TMDown"); 0 when none.
DTCSIM_API uint32_t dtcsim_last_thread(const char* method);
// The XID the helper made last.
DTCSIM_API void dtcsim_last_xid(XID* out);

// Scripts: the next call of the helper method ("XARMCreate",
// "ConvertTridToXID", "EnlistWithRM") fails with hr; the next XID made has a
// global id longer than an XID can hold.
DTCSIM_API void dtcsim_fail_next(const char* method, HRESULT hr);
DTCSIM_API void dtcsim_bad_xid_next();
