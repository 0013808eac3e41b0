// What a statement's text does, read from the verb that governs it: past
// the blanks, comments and opening parentheses before it, and past a WITH
// clause's common table expressions. One reading for every layer that
// decides by a statement's kind.
#pragma once
#include <cstdint>

enum SqlVerb : uint8_t {
    SQLV_OTHER = 0,   // anything else: DDL, a call, a transaction verb, text not read
    SQLV_SELECT,      // a query that changes nothing (WITH ... SELECT included)
    SQLV_INSERT,
    SQLV_UPDATE,
    SQLV_DELETE,
};

// The verb of text (null: SQLV_OTHER). A WITH whose expressions change data
// before a SELECT is SQLV_OTHER: a query that writes.
SqlVerb s_sqlverb(const char* text);
