/*
 * Keeps the errors of a handle as a singly linked list that owns its entries, each entry owning
 * its copy of the SQLSTATE. A post builds an entry from a table row or from a given message and
 * state, empties the list first unless its keep is set, and links the entry at the end. The table
 * behind the codes is indexed by code. Nothing here locks, so callers must not work on one list
 * from two threads at once.
 */
#include "agent/agent_err.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>


const char g_agentErrFormat[] = "[Vantor Edition]%s[SQLSTATE:%s]";

namespace {
// The same rows as the ODBC layer's table; codes never produced keep an
// empty SQLSTATE and text.
constexpr std::array<AgentErrRow, ER_TABLE_SIZE> build_table()
{
    std::array<AgentErrRow, ER_TABLE_SIZE> t{};
    // Gives a code without a row its own number and a non-null text, so that lookups by index need
    // no further check.
    for (int i = 0; i < ER_TABLE_SIZE; ++i) t[i] = {{}, i, ""};
// Copies five characters of the state; the other three of the eight bytes stay zero and end the
// string.
#define ERROW(code_, name_, state_, text_) \
    for (int k = 0; k < 5; ++k) t[code_].sqlstate[k] = state_[k]; \
    t[code_].text = text_;
#include "agent/errtable_rows.inc"
#undef ERROW
    return t;
}
constexpr std::array<AgentErrRow, ER_TABLE_SIZE> kAgentErrTable = build_table();
}  // namespace

const AgentErrRow* const g_agentErrTable = kAgentErrTable.data();

AgentErr* AgentErrNew(const char* message, int32_t native, const char* sqlstate)
{
    // Zeroed memory leaves next null, and message an empty string when none is given.
    auto* err = static_cast<AgentErr*>(calloc(1, sizeof(AgentErr)));
    if (!err) return nullptr;
    err->native = native;
    // Cuts a longer message to fit: of 3000 bytes the first 2047 stay, then the NUL.
    if (message) snprintf(err->message, sizeof err->message, "%s", message);
    err->sqlstate = strdup(sqlstate ? sqlstate : "");
    if (!err->sqlstate) {
        free(err);
        return nullptr;
    }
    return err;
}

AgentErr* AgentErrNewCode(int code)
{
    if (code < 0 || code >= ER_TABLE_SIZE) code = ER_GENERAL;
    const AgentErrRow& row = g_agentErrTable[code];
    return AgentErrNew(row.text, 0, row.sqlstate);
}

void AgentErrFree(AgentErr* err)
{
    if (!err) return;
    free(err->sqlstate);
    free(err);
}

void AgentErrAppend(AgentErrList* list, AgentErr* err)
{
    if (!list || !err) return;
    // Links this one entry only; a chain hanging from it would be dropped here.
    err->next = nullptr;
    AgentErr** tail = &list->head;
    while (*tail) tail = &(*tail)->next;
    *tail = err;
}

void AgentErrClear(AgentErrList* list)
{
    if (!list) return;
    AgentErr* e = list->head;
    while (e) {
        AgentErr* next = e->next;
        AgentErrFree(e);
        e = next;
    }
    list->head = nullptr;
}

void AgentErrMove(AgentErrList* dst, AgentErrList* src)
{
    // With one list as both, the clear would free the very errors to be moved.
    if (!dst || !src || dst == src) return;
    AgentErrClear(dst);
    dst->head = src->head;
    src->head = nullptr;
}

void AgentErrMoveAll(AgentErrList* dst, AgentErrList* src)
{
    // With one list as both, its last entry would be linked back to its first.
    if (!dst || !src || dst == src) return;
    AgentErr** tail = &dst->head;
    while (*tail) tail = &(*tail)->next;
    *tail = src->head;
    src->head = nullptr;
}

namespace {

void post(AgentErrList* list, AgentErr* err)
{
    if (!list->keep) AgentErrClear(list);
    AgentErrAppend(list, err);
}

}  // namespace

void AgentErrPostCode(AgentErrList* list, int code)
{
    if (!list) return;
    post(list, AgentErrNewCode(code));
}

void AgentErrPostMsg(AgentErrList* list, const char* message, int code)
{
    if (!list) return;
    if (code < 0 || code >= ER_TABLE_SIZE) code = ER_GENERAL;
    post(list, AgentErrNew(message, 0, g_agentErrTable[code].sqlstate));
}

int AgentErrStateCode(const char* sqlstate)
{
    if (!sqlstate || !*sqlstate) sqlstate = "S1000";
    // The last row is left out of the search.
    for (int i = 0; i < ER_TABLE_SIZE - 1; i++) {
        if (strncmp(g_agentErrTable[i].sqlstate, sqlstate, 5) == 0 && g_agentErrTable[i].sqlstate[0])
            return g_agentErrTable[i].code;
    }
    return ER_GENERAL;
}

void AgentErrPostSqlState(int* code, const char* sqlstate, char* message, int32_t native,
                          AgentErrList* list)
{
    if (!sqlstate || !*sqlstate) sqlstate = "S1000";
    if (message) {
        // Read as unsigned, so that UTF-8 bytes from 128 up are not taken for negative values and
        // blanked: 10 becomes a space, 195 stays.
        for (unsigned char* p = reinterpret_cast<unsigned char*>(message); *p; p++) {
            if (*p < 32) *p = ' ';
        }
    }
    // Without a list *code stays as it was, though the message is already blanked.
    if (!list) return;
    post(list, AgentErrNew(message, native, sqlstate));
    // A code set earlier stays, so the first of several errors decides it.
    if (code && *code == 0) *code = AgentErrStateCode(sqlstate);
}
