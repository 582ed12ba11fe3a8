// Helpers shared by the handle-layer unit tests: handles made through the
// driver's own entry points and diagnostics read back as SQLSTATEs.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>

#include "odbc/handles.h"
#include "odbc/stmt.h"
#include "odbc/stmt_bind.h"
#include "tests/fakes/fake_backend.h"

// The SQLSTATE of record 1 of a handle ("" when SQLGetDiagRec has none).
inline std::string DiagState(SQLSMALLINT type, SQLHANDLE h, std::string *message = nullptr)
{
    SQLCHAR state[6] = {};
    SQLCHAR msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        return "";
    if (message)
        *message = reinterpret_cast<char *>(msg);
    return reinterpret_cast<char *>(state);
}

// An ODBC 3 environment with one connection opened on a fake back end.
struct FakeSession {
    FakeBackend fake;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;

    explicit FakeSession(bool connect = true)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        if (connect)
            FakeConnect(dbc, fake);
    }
    ~FakeSession()
    {
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHSTMT NewStmt()
    {
        SQLHSTMT s = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
        return s;
    }
};

// One statement of a connected fake session, and the record of an integer
// input parameter its tests bind.
class FakeStmtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hstmt = session.NewStmt();
        s = HStmtLookup(hstmt);
        ASSERT_NE(s, nullptr);
    }

    static ParamBinding param(uint16_t n, int16_t sqlType)
    {
        ParamBinding b{};
        b.number = n;
        b.cType = SQL_C_LONG;
        b.sqlType = sqlType;
        b.columnSize = 10;
        b.paramType = SQL_PARAM_INPUT;
        return b;
    }

    FakeSession session;
    SQLHSTMT hstmt = nullptr;
    Stmt *s = nullptr;
};

// FakeStmtTest with a copy of the connection's operation table in `table`:
// a test replaces slots of it and calls useTable(); the connection gets its
// own table back at the end.
class FakeStmtOpsTest : public FakeStmtTest {
protected:
    void SetUp() override
    {
        FakeStmtTest::SetUp();
        if (!HasFatalFailure())
            table = *s->conn->binding.ops;
    }
    void TearDown() override
    {
        if (s && saved)
            s->conn->binding.ops = saved;
    }
    void useTable()
    {
        saved = s->conn->binding.ops;
        s->conn->binding.ops = &table;
    }

    DrvOpTable table{};
    const DrvOpTable *saved = nullptr;
};
