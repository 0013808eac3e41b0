// The descriptor object behind a descriptor handle id, and its records.
#pragma once
#include <cstdint>

#include "odbc/handles/diagmsg.h"

struct Conn;
struct Stmt;

constexpr int32_t DESC_MAGIC = 0x3444;

// de_type
constexpr int16_t DESC_TYPE_EXPLICIT = 0;
constexpr int16_t DESC_TYPE_IRD = 1;
constexpr int16_t DESC_TYPE_ARD = 2;
constexpr int16_t DESC_TYPE_IPD = 3;
constexpr int16_t DESC_TYPE_APD = 4;

// The fields a record stores, in the alphabetical order of their ODBC names.
struct DescRec {
    int16_t dr_conciseType;
    void* dr_dataPtr;
    int16_t dr_datetimeIntervalCode;
    int32_t dr_datetimeIntervalPrecision;
    int16_t dr_fixedPrecScale;
    int64_t* dr_indicatorPtr;
    uint64_t dr_length;
    char* dr_name;               // owned
    int32_t dr_numPrecRadix;
    int32_t dr_octetLength;
    int64_t* dr_octetLengthPtr;
    int16_t dr_parameterType;
    int16_t dr_precision;
    int16_t dr_scale;
    int16_t dr_type;
    int16_t dr_unnamed;
    int16_t dr_unsigned;
};

struct DescRecNode {
    DescRecNode* next;
    DescRec rec;
};

struct Desc {
    int32_t de_magic;            // DESC_MAGIC while alive, -1 once freed
    DiagMsg* de_msgs;
    int32_t de_error;            // pending ErrCode
    uint64_t de_handle;          // the 32-bit id in g_descTable
    Conn* de_conn;               // owner of an explicit descriptor
    Stmt* de_stmt;               // owner of an implicit descriptor
    int16_t de_type;             // DESC_TYPE_*
    int16_t de_allocType;        // 1 implicit, 2 explicit
    int64_t de_arraySize;
    uint16_t* de_arrayStatusPtr;
    int64_t* de_bindOffsetPtr;
    int32_t de_bindType;
    int16_t de_count;
    uint64_t* de_rowsProcessedPtr;
    DescRecNode* de_records;     // record 0 (bookmark) first
    int16_t de_diagRecNo;
};

// A new descriptor of the kind (DESC_TYPE_*) with its bookmark record.
// allocType 1: an implicit descriptor of stmt, which it is stored in by kind;
// 2: an explicit descriptor of conn. Null when memory runs out (ER_NO_MEMORY
// on the owner). Registering its id is the caller's step.
Desc* DescAlloc(int16_t type, int16_t allocType, Stmt* stmt, Conn* conn);
// Frees the descriptor; an explicit one first leaves every statement that
// uses it, which goes back to its implicit ARD or APD.
void DescFree(Desc* desc);
// Record n of a descriptor (0 = bookmark record), or null.
DescRec* DescGetRec(Desc* desc, int n);
// Records after the bookmark record.
int DescRecCount(const Desc* desc);
// Appends default records while de_count < n; 0 or ER_NO_MEMORY.
int DescGrow(Desc* desc, int16_t n);
// Clears and frees every record after record n.
void DescTruncate(Desc* desc, int n);
void DescRecClear(DescRec* rec);
void DescRecInit(const Desc* desc, DescRec* rec);
char* DescPopMsg(Desc* desc, int32_t* native);
// "IRD", "ARD", "IPD", "APD", "USER" for traces.
const char* DescKindName(const Desc* desc);

// Classes every descriptor operation decides by.
inline bool DescIsApp(const Desc* d) { return d->de_allocType == 2 || d->de_type == DESC_TYPE_ARD || d->de_type == DESC_TYPE_APD; }
inline bool DescIsRow(const Desc* d) { return d->de_allocType == 1 && (d->de_type == DESC_TYPE_ARD || d->de_type == DESC_TYPE_IRD); }

// Makes the statement's current ARD (APD) its column (parameter) bindings;
// 0 or an ErrCode.
int StmtApplyARD(Stmt* stmt, Desc* ard);
int StmtApplyAPD(Stmt* stmt, Desc* apd);

// Reads one field (SQLGetDescField). SQL_NO_DATA for a record beyond the
// count; refusals leave their code in de_error.
int DescGetField(Desc* desc, int16_t rec, int16_t field, void* value, int64_t bufLen, int64_t* outLen,
                 int charKind);
// Writes one field (SQLSetDescField), following it into the statements that
// use the descriptor.
int DescSetField(Desc* desc, int16_t rec, int16_t field, uint64_t value, int64_t length, int charKind);
