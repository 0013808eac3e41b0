// A test suite with a private unixODBC configuration of its own: its
// SetUpTestSuite writes odbc.ini (and a File DSN, when it needs one) through
// NewIni() and ends with IniWritten(); the files go with the suite.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/odbc_ini.h"
#include "harness/odbcinst_cache.h"

namespace zdx_test {

template <class Base = ::testing::Test>
class IniSuite : public Base {
protected:
    static OdbcIni& NewIni()
    {
        ini_ = std::make_unique<OdbcIni>();
        return *ini_;
    }
    // unixODBC's installer keeps what it read from earlier files.
    static void IniWritten() { ASSERT_TRUE(FlushInstallerCache()); }
    static void TearDownTestSuite()
    {
        fileDsn_.clear();
        ini_.reset();
    }

    static inline std::unique_ptr<OdbcIni> ini_;
    static inline std::string fileDsn_;   // the File DSN's path, when the suite wrote one
};

}  // namespace zdx_test
