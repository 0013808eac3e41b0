// One parameter's value read from its cell and set into the Java statement:
// shared by the files of the parameters (not for other files).
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rowset/cell.h"

struct DSCOL;
struct JdbcStmt;
enum class JdbcSetter : uint8_t;

namespace jparam {

// One parameter's value as the setters read it: its cell, and of UTF-16
// text the UTF-8 copy that the setters and the text parsers take.
struct Param {
    Cell cell;
    std::string utf8;   // up to a first NUL unit
    // A long value that goes as a stream: read from its cell's block (text
    // of the VM's character set, UTF-16, or bytes) with no copy as text.
    bool streamed = false;
    CellKind kind() const { return cell.kind; }
    // Text and bytes as the cell holds them, UTF-16 text as its UTF-8 copy.
    const char* text() const
    {
        if (cell.kind == CellKind::Wide) return utf8.c_str();
        return cell.p ? reinterpret_cast<const char*>(cell.p) : "";
    }
    size_t length() const { return cell.kind == CellKind::Wide ? utf8.size() : static_cast<size_t>(cell.len); }
};

int readCell(const DSCOL* col, int32_t row, Param* v, bool streamed);
bool isStream(JdbcSetter k);
int bindValue(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v);
int bindIntegerAsBoolean(JdbcStmt* s, jobject ps, int idx, JdbcSetter k, const Param& v);

}  // namespace jparam
