// Connecting: ConnOpen binds a connection to the back end and opens it; the
// implementations of SQLConnect, SQLDriverConnect and SQLDisconnect.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/contract/drv_config.h"
#include "odbc/contract/textout.h"

struct Conn;
struct DrvConvTable;
struct DrvOpTable;

// Connects a configured connection (width 'W' for the wide entry points) with
// the connect's back-end options (NULL: all off): the outcome is the state
// (CONN_CONNECTED) and the error number, ERR_FUNCTION_SEQUENCE when not in
// state 1, ERR_CONNECTION_REJECTED (08004) or the back end's number with its
// texts queued.
void ConnOpen(Conn *conn, int width, const DrvOptions *options);
// Makes ConnOpen bind to this table instead of the back end's (tests; NULL
// restores the back end).
void ConnUseBackendForTests(const DrvOpTable *ops);
// GetOpTable for the record's type; on failure the type becomes 0.
int ConnGetOpTable(Conn *conn, DrvConvTable *table);

// The arguments of one connect, packed by CN_DriverConnect and CN_Connect.
struct DriverConnectArgs {
    Conn *conn;
    void *window;
    const char *in;        // connection string (ignored when direct)
    int16_t inLen;         // its length or SQL_NTS
    TextOut out;           // where the output string goes (none for SQLConnect)
    uint16_t completion;   // SQL_DRIVER_NOPROMPT ...
    int width;             // 'W' or 'A': the application's text (keywords, dialog)
    // SQLConnect: the three values stored directly, never parsed.
    int direct;
    const char *dsn;
    const char *uid;
    const char *pwd;
};

// One connect's configuration by the back end: its settings, with the
// output strings, the options and the notes, live until it goes.
struct ConnectConfig {
    const DrvConfigOps *ops = nullptr;
    DrvConnSettings settings{};
    ConnectConfig() = default;
    ConnectConfig(const ConnectConfig &) = delete;
    ConnectConfig &operator=(const ConnectConfig &) = delete;
    ~ConnectConfig();
};

// Everything before the open: the back end's configuration (keywords, login
// dialog, options) into *cfg and the connection's fields from its settings.
// SQL_SUCCESS; SQL_NO_DATA when the dialog was not confirmed; SQL_ERROR
// (08002, ERR_INVALID_LENGTH (S1090) for a bad input length or a negative output size,
// ERR_MEMORY_ALLOCATION (S1001),
// IM008 for SQL_DRIVER_PROMPT without a window, 08001 with the back end's
// note for a keyword whose braces are faulty) otherwise.
SQLRETURN ConnApplyConnectArgs(const DriverConnectArgs *args, ConnectConfig *cfg);
// Queues the settings' notes on the connection (numberToo: the error number
// first as a text when nothing is queued yet, so that its record stays).
void ConnPostNotes(Conn *conn, const DrvConnSettings &settings, bool numberToo);
// Turns the arguments into an open connection: keywords, login dialog,
// options, ConnOpen, the output string.  SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
// (01004: output cut; 01S00: a keyword the driver does not know),
// SQL_NO_DATA (dialog not confirmed) or SQL_ERROR (08002 already connected,
// IM008 prompt without a window, 08001 faulty braces; otherwise what
// ConnOpen left on the connection, with the 01S00 notes after it).
SQLRETURN ConnDriverConnect(const DriverConnectArgs *args);

// Implementations run by CallODBC.  width is 'A' or 'W'; in SQLDriverConnect
// the output buffer holds SQLWCHAR and its size counts characters for 'W'.
SQLRETURN CN_Connect(Conn *conn, SQLCHAR *dsn, SQLSMALLINT dsnLen, SQLCHAR *uid, SQLSMALLINT uidLen,
                     SQLCHAR *pwd, SQLSMALLINT pwdLen, int width);
SQLRETURN CN_DriverConnect(Conn *conn, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLen,
                           SQLPOINTER out, SQLSMALLINT outSize, SQLSMALLINT *outLen,
                           SQLUSMALLINT completion, int width);
SQLRETURN CN_Disconnect(Conn *conn);
