// What the XA tests share: the process's driver set-up for the PostgreSQL
// cluster (library folder, VM options, odbc.ini with one XA data source per
// build over a database of their own), a driver library loaded with dlopen
// and called through its own exports, and a small X/Open transaction
// manager over its switch.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "harness/xid_make.h"
#include "xa/switch/xa_switch.h"

namespace zdx_xa {

struct XaSetup {
    std::string database;       // recovery there sees only this binary's branches
    std::string dir;            // library folder, registry file, trace files
    zdx_test::OdbcIni* ini = nullptr;
    // The XA data source of a build and an open string (connection string)
    // naming it with the cluster's user and password.
    static std::string dsn(bool wide) { return wide ? "pgxa_w" : "pgxa_a"; }
    std::string open_string(bool wide) const;
};

// Made once per process, before the first ODBC call, over a database of the
// test binary's own (made when missing). Leaves ZDX_DTC_LIB as it finds it.
const XaSetup& xa_setup(const char* database);
const XaSetup& xa_setup();   // after the first call

// SQL on the XA database through psql.
std::string psql(const std::string& sql);
// Branches prepared in the XA database now.
int prepared_count();
// Rolls back every branch left prepared there (by a killed run, say).
void rollback_prepared();

using zdx_test::make_xid;

// A driver library loaded with dlopen (never closed: the driver stays).
struct Lib {
    void* handle = nullptr;
    bool wide = false;
    void* sym(const char* name) const;
    template <class F>
    F fn(const char* name) const { return reinterpret_cast<F>(sym(name)); }
    // The name of an export that takes or returns strings in this build.
    std::string w(const char* name) const { return std::string(name) + (wide ? "W" : ""); }
    xa_switch_t* xa_switch() const;
    // One statement on a connection through the library's own exports: the
    // first column of the first row of a result ("" when there is none), or
    // "ERROR <SQLSTATE> <text>". `running`, when given, holds the statement's
    // handle while it runs (for another thread's SQLCancel).
    std::string sql(SQLHDBC dbc, const std::string& text, std::atomic<SQLHSTMT>* running = nullptr) const;
    // The same on a statement the caller holds (its result is closed).
    std::string sql_on(SQLHSTMT st, const std::string& text) const;
    // "ERROR <SQLSTATE> <text>" of a handle's first diagnostic record.
    std::string error(SQLSMALLINT type, SQLHANDLE h) const;
    // An ordinary connection of the library (env and dbc made for it); null
    // when it cannot connect.
    SQLHDBC connect(const std::string& connStr) const;
    SQLHDBC xa_connection() const;   // SQLGetXaConnect; null when it fails
    SQLHENV xa_environment() const;  // SQLGetXaEnv; null when it fails
    std::string path() const;
};
const Lib& driver(bool wide);

// A transaction manager of one resource manager over a switch: one thread
// opens it and drives every verb.
class Tm {
public:
    Tm(xa_switch_t* sw, std::string openString, int rmid)
        : sw_(sw), open_(std::move(openString)), rmid_(rmid) {}
    int open(long flags = TMNOFLAGS) { return sw_->xa_open_entry(open_.data(), rmid_, flags); }
    int close() { return sw_->xa_close_entry(open_.data(), rmid_, TMNOFLAGS); }
    int start(XID& x, long flags = TMNOFLAGS) { return sw_->xa_start_entry(&x, rmid_, flags); }
    int end(XID& x, long flags = TMSUCCESS) { return sw_->xa_end_entry(&x, rmid_, flags); }
    int prepare(XID& x) { return sw_->xa_prepare_entry(&x, rmid_, TMNOFLAGS); }
    int commit(XID& x, bool onePhase = false) { return sw_->xa_commit_entry(&x, rmid_, onePhase ? TMONEPHASE : TMNOFLAGS); }
    int rollback(XID& x) { return sw_->xa_rollback_entry(&x, rmid_, TMNOFLAGS); }
    int forget(XID& x) { return sw_->xa_forget_entry(&x, rmid_, TMNOFLAGS); }
    // One whole scan; the XIDs found, or none with *rc the failure.
    std::vector<XID> recover(int* rc = nullptr);
    int rmid() const { return rmid_; }
    std::string& open_string() { return open_; }

private:
    xa_switch_t* sw_;
    std::string open_;
    int rmid_;
};

}  // namespace zdx_xa
