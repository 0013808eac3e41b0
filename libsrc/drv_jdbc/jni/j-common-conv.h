// Result forms shared by the wrappers: copying Java strings, byte arrays and
// date objects into the driver's buffers and cells.
#pragma once
#include <jni.h>
#include <sqltypes.h>

#include <cstdint>

#include "agent/agent_err.h"

struct LongDataCell;

// Buffer text: at most size - 1 bytes (stopping at a zero byte) and a NUL;
// *length (when given) gets the text's length. A null string gives the empty
// text. utf8: modified UTF-8, else the driver's code page, cut before a
// character that does not fit. 0, or ER_GENERAL when the bytes cannot be
// taken (no exception left pending).
int jTextToBuffer(JNIEnv* env, jstring s, int utf8, char* buf, int size, int* length);

// UTF-16 text: at most size - 1 units and a 0 unit; *length gets the units.
int jTextToUtf16(JNIEnv* env, jstring s, char16_t* buf, int size, int* length);

// A long value into a long cell of the type: for BT_LONGCHAR a string in the
// driver's code page, for BT_LONGWCHAR a string in UTF-16 units, each in a
// new block ended by a zero unit; for BT_LONGBINARY a byte array's bytes.
// The cell takes the block over, its old block freed. A null value sets
// ld_length to 0 and keeps ld_data. Failures leave the cell as it was: a
// byte array's copy failing returns ER_GENERAL with the exception pending;
// anything else posts "Memory allocation failure" (S1000) on list and
// returns ER_GENERAL.
int jValueToLongCell(JNIEnv* env, jobject value, uint32_t type, LongDataCell* cell, AgentErrList* list);

// Buffer bytes: min(array length, size) bytes, the rest of the buffer zeroed,
// *length the bytes copied; a null array gives 0 and a zeroed buffer.
// ER_GENERAL with the exception pending when the copy fails.
int jBytesToBuffer(JNIEnv* env, jbyteArray a, void* buf, int size, int* length);

// Wall-clock fields of a java.util.Date (local time of the VM's zone). Any
// out may be null. A null object writes zeros. 0, or ER_GENERAL with the
// exception pending (fields read before it keep their values).
int jDateFields(JNIEnv* env, jobject date, SQLSMALLINT* year, SQLUSMALLINT* month,
                SQLUSMALLINT* day, SQLUSMALLINT* hour, SQLUSMALLINT* minute,
                SQLUSMALLINT* second, SQLUINTEGER* fraction);
