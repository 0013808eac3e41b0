// What the metadata of a result says of every column, read in one Java call
// (zandorix.support.ResultColumns) instead of a call per fact and column.
#pragma once
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

struct JdbcStmt;

// One column's facts as the metadata gave them.
struct JdbcColumnFacts {
    int32_t javaType;
    int32_t displaySize;
    int32_t scale;         // 0 when getScale failed
    int32_t precision;     // 0 when getPrecision failed
    int32_t nullable;
    bool readOnly;
    bool writable;
    bool autoIncrement;
    bool caseSensitive;
    bool attributesUnread; // isAutoIncrement or isCaseSensitive failed: ask again when wanted
    std::string label;     // as the statement's texts: modified UTF-8 when wide, else the code page
    bool hasTypeName;      // the type name was read (for the types whose name tells what the values are)
    std::string typeName;
};

// *count gets getColumnCount; the facts of every column are read when the
// count is from 1 to maxColumns. 0, ER_NO_MEMORY, ER_GENERAL (a malformed
// answer) or the failure of the Java call, with its message on the statement.
int JdbcReadColumnFacts(JdbcStmt* s, jobject md, int maxColumns, int32_t* count, std::vector<JdbcColumnFacts>* out);
