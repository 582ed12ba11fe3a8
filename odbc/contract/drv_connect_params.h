// What ConnOpen hands the back end's DRV_EnvOpen and DRV_Connect.  The
// caller zeroes the records, fills them and keeps ownership of every text.
#pragma once
#include <cstdint>

// Bytes a wide-entry connection puts in front of the server text: the back
// end then carries text into Java as modified UTF-8 (string mode 1).
constexpr char DRV_WIDE_MARKER[4] = {'W', 0x7F, 0x01, 0x01};

// DrvConnectParams::flag: the Unicode library's connection was opened
// through the narrow entry points; its results describe text with the narrow
// SQL types (SQL_VARCHAR ...), as an application that works in its code set
// expects, and keep reading it as before.
constexpr int32_t DRV_CONNECT_NARROW_TYPES = 0x1;

struct DrvOptions;

// What DRV_EnvOpen is given (the slot takes it as `const void *`; NULL: no
// login timeout).
struct DrvEnvOpenRec {
    const char *serverText;
    const char *serverType;
    uint32_t loginTimeout;  // seconds the connect may take (SQL_ATTR_LOGIN_TIMEOUT), 0 no limit
};

struct DrvConnectParams {
    const char *serverText;   // server text, with DRV_WIDE_MARKER in a wide-mode connection
    const char *dsn;          // "Default" when the connection has none
    const char *dsProps;      // cn_dbopts: DataSource property string (keyword URL), may be NULL
    int32_t readOnly;         // nonzero: the connection is read-only
    const char *user;         // "" when none
    const char *password;     // "" when none
    uint32_t loginTimeout;    // seconds the login may take (SQL_ATTR_LOGIN_TIMEOUT), 0 no limit
    int32_t flag;             // DRV_CONNECT_* bits
    const DrvOptions *options;  // the connect's back-end options (drv_config.h); NULL: all off
};
