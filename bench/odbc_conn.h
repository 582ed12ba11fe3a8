// A connection to one of the test fixture's data sources through unixODBC,
// for the end-to-end benchmarks.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The first diagnostic of a handle, for error messages.
inline std::string Diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {}, msg[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
        return "(no diagnostic)";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

inline SQLCHAR *Sql(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }

// Ends the program with the handle's first diagnostic when rc failed.
inline void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    std::fprintf(stderr, "%s: %s failed: %s\n", program_invocation_short_name, what, Diag(type, h).c_str());
    std::exit(1);
}

// A parameter array of 1 000 rows of (int, text) bound column-wise on a
// prepared statement, as POCO's bulk insert binds one, with its status and
// processed count; Fill(first) numbers its rows from `first`.
struct IntTextArray {
    static constexpr int kRows = 1000, kText = 32;
    std::vector<SQLINTEGER> ids = std::vector<SQLINTEGER>(kRows);
    std::vector<char> texts = std::vector<char>(kRows * kText);
    std::vector<SQLLEN> lens = std::vector<SQLLEN>(kRows, SQL_NTS);
    std::vector<SQLUSMALLINT> status = std::vector<SQLUSMALLINT>(kRows);
    SQLULEN processed = 0;

    explicit IntTextArray(SQLHSTMT st)
    {
        SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
        SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kRows)), 0);
        SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
        SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
        SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kText - 1, 0, texts.data(), kText,
                         lens.data());
    }
    IntTextArray(const IntTextArray &) = delete;
    IntTextArray &operator=(const IntTextArray &) = delete;

    void Fill(int first)
    {
        for (int i = 0; i < kRows; ++i) {
            ids[i] = first + i;
            std::snprintf(&texts[kText * i], kText, "array row %d", ids[i]);
        }
    }
};

// Reads the rows of an executed look-up, its 8 columns as text (as PowerDNS
// reads a record); the number of rows.
inline int ReadLookUpRows(SQLHSTMT st)
{
    int rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        char cell[512];
        SQLLEN ind = 0;
        for (SQLUSMALLINT c = 1; c <= 8; ++c)
            Check(SQLGetData(st, c, SQL_C_CHAR, cell, sizeof cell, &ind), SQL_HANDLE_STMT, st, "lookup get data");
        ++rows;
    }
    Check(rc, SQL_HANDLE_STMT, st, "lookup fetch");
    return rows;
}

// A connection to a data source; `error` says why not.
struct Connection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::string error;

    explicit Connection(const char *dsn)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLRETURN rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(const_cast<char *>(dsn)), SQL_NTS, nullptr, 0,
                                  nullptr, 0);
        if (!SQL_SUCCEEDED(rc))
            error = std::string("connect ") + dsn + ": " + Diag(SQL_HANDLE_DBC, dbc);
    }
    ~Connection()
    {
        if (error.empty())
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs one statement to its end; false with `error` set when it fails.
    bool Exec(const std::string &sql)
    {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            error = sql.substr(0, 80) + ": " + Diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return error.empty();
    }
};
