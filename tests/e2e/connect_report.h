// A child process's report of one connect, for tests that connect in a
// fresh process (the Java VM is the process's): "RC <code>", a
// "DIAG <state> <text>" line per diagnostic record and, when connected,
// "ANSWER <n>" of select 40 + 2; and the parent's reading of it.
#pragma once
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/connect_common.h"

namespace conntest {

// Connects with the connection string `in` and writes the report.
inline void ConnectAndReport(const std::string &in, std::ostream &report)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    report << "RC " << rc << "\n";
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[2048] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, rec, state, &native, msg, sizeof msg, &len)))
            break;
        report << "DIAG " << state << " " << msg << "\n";
    }
    if (SQL_SUCCEEDED(rc)) {
        SQLHSTMT st = nullptr;
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
        if (Ok(SQLExecDirect(st, Sql("select 40 + 2"), SQL_NTS)) && Ok(SQLFetch(st)) &&
            Ok(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)))
            report << "ANSWER " << v << "\n";
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    report.flush();
}

// What one connect's report says.
struct ConnectOutcome {
    std::string rc;
    std::vector<std::string> states;
    std::string messages;
    std::string answer;
};

// Takes one line of a report into *o; false when it is none of its lines.
inline bool ReadReportLine(const std::string &line, ConnectOutcome *o)
{
    if (line.rfind("RC ", 0) == 0)
        o->rc = line.substr(3);
    else if (line.rfind("ANSWER ", 0) == 0)
        o->answer = line.substr(7);
    else if (line.rfind("DIAG ", 0) == 0 && line.size() > 10) {
        o->states.push_back(line.substr(5, 5));
        o->messages += line.substr(11) + "\n";
    } else
        return false;
    return true;
}

}  // namespace conntest
