// The descriptor object behind a descriptor handle id, and its records.
#pragma once
#include <cstdint>

#include "odbc/diagmsg.h"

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

// Record n of a descriptor (0 = bookmark record), or null.
DescRec* DescGetRec(Desc* desc, int n);
