// Statement analysis for the cursor library: what a SELECT reads (its
// tables, ORDER BY items, clauses) and the rewrites the cursors make of it
// (select list, WHERE place, ORDER BY list) by splicing text at a mark in the
// regenerated statement, never by editing the user's text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// sq_flags of an analysed SELECT.
constexpr uint16_t SQF_WHERE = 0x2;
constexpr uint16_t SQF_ORDERBY = 0x4;
constexpr uint16_t SQF_GROUPBY = 0x8;
constexpr uint16_t SQF_UNION = 0x10;
constexpr uint16_t SQF_JOIN = 0x20;
constexpr uint16_t SQF_ORDINAL = 0x40;
constexpr uint16_t SQF_SETFUNC = 0x80;
constexpr uint16_t SQF_OUTERJOIN = 0x100;
constexpr uint16_t SQF_NOT_SELECT = 0x200;
constexpr uint16_t SQF_DERIVED = 0x400;    // a derived table in the FROM list
constexpr uint16_t SQF_DISTINCT = 0x800;

// One table of the FROM list, its names as the statement wrote them.
struct SCTABLE {
    std::string qualifier;
    std::string owner;
    std::string name;
    std::string alias;
};

struct SCORDER {
    std::string expr;      // the item's text as regenerated
    int ordinal = 0;       // 1-based select-list position when given as a number
    bool desc = false;
};

// One item of a select list.
struct SCITEM {
    std::string expr;      // its expression as regenerated (no alias); for t.*, the table part
    std::string alias;     // the name it was given, or empty
    std::string column;    // an expression that is a column reference alone: the column's name
    std::string table;     // and the qualifier written before it, or empty
    bool star = false;     // "*" (expr empty) or t.*
};

struct SCRSQL {
    int32_t sq_kind = -1;          // root node kind; -1 not analysed
    uint16_t sq_flags = 0;
    std::string sq_text;           // the regenerated statement
    std::string sq_errPos;         // after a parse error
    std::string sq_errMsg;
    // The main select list as the cursor writes it beside columns of its
    // own: a bare "*" stands for each table's columns (t.*).
    std::string selectList;
    std::vector<SCITEM> items;
    std::vector<SCTABLE> tables;   // plain tables of the main FROM list
    std::vector<SCORDER> orderBy;
    int32_t paramsInSelect = 0;   // parameter markers of the select list
    int32_t paramsInFrom = 0;     // and of the FROM list (derived tables)
    // A positioned UPDATE or DELETE: its table, its SET list (UPDATE) and
    // the cursor it names, as the statement wrote them.
    std::string posTable;
    std::string posSet;
    std::string cursorName;
};

// Parses and regenerates the statement and, for a SELECT, fills the flags,
// tables, select items and ORDER BY items. 0 or ER_SYNTAX.
int SCR_AnalyseSQL(SCRSQL* sq, const char* text);

enum ScrEdit {
    SCR_EDIT_SELECT_LIST,   // the select list becomes the text
    SCR_EDIT_WHERE,         // the text (a condition) is and-ed in front of the WHERE clause
    SCR_EDIT_ORDER_BY,      // the text (items) is appended to the ORDER BY list
    SCR_EDIT_INVERT_ORDER,  // every ORDER BY direction is reversed (text unused)
    // ORDER BY numbers and select-list aliases become the column references
    // they stand for (ER_GENERAL when one stands for another expression);
    // a non-empty text qualifies every unqualified reference of the ORDER BY.
    SCR_EDIT_ORDER_NAMES,
};

// Whether two identifiers name the same thing: unquoted ones in any case,
// a delimited one ("..", [..], `..`) exactly.
bool SCR_SameName(const std::string& a, const std::string& b);

// Applies one edit to a SELECT's text and returns the new text in *out.
// 0, ER_SYNTAX (the text does not parse), ER_GENERAL (no place for the edit).
int SCR_Rewrite(const char* text, ScrEdit edit, const std::string& insert, std::string* out);
