// The DTC trace: lines of the DTC objects in the XA trace file, under a lock
// of their own. Nothing is formatted while it is off.
#pragma once
#include <cstddef>
#include <cstdint>

#include "xa/dtc/dtc_iface.h"

bool oletx_trace_on();
// Opens the XA trace file when needed and turns the DTC trace on when there
// is one, with its header lines.
void oletx_trace_open();
void oletx_trace_close();
// One line: "[thread id] " and the message (no newline added).
void oletx_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result line of an HRESULT; returns it.
HRESULT oletx_trace_hr(HRESULT hr);
// "Call returned: %lu"; returns the value.
uint32_t oletx_trace_ret(uint32_t value);

const char* hresult_name(HRESULT hr);
// The interface's name: "IID_IUnknown", else its registered name under
// HKEY_CLASSES_ROOT "Interface" or "CLSID" (the default value, written
// "@" in the registry file), else the GUID text.
void iid_name(char* buf, size_t size, REFIID iid);
