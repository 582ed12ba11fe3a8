// The back end's connection configuration: the keywords of one connect (a
// connection string, or SQLConnect's three values) completed from odbc.ini
// or a File DSN, the login dialog, the back-end options and the output
// connection string.  The handle layer's connect calls it under the connect
// lock, once per connect, stores the settings it answers in its own
// connection and hands the options to DRV_Connect.
#pragma once
#include <cstdint>

// The back-end options one connect's keywords give DRV_Connect.  In the
// settings the texts are the configuration's (valid until End); a back-end
// connection keeps copies of its own.
struct DrvOptions {
    int32_t cursorSensitivity;  // DYN_CURS_SENSITIVITY: 0 LOW, 1 HIGH, 2 DISABLED
    int32_t jet;                // JET
    int32_t noAutoCommit;       // NOAC
    int32_t maxRows;            // MAXROWS
    int32_t noRowsetSizeLimit;  // NRSSL
    char *initialSql;           // INITSQL file name, or NULL
    int32_t jSqlStatisticsOff;  // J_SSTOFF
    int32_t jDropCatalog;       // J_DCAT
    int32_t jDropSchema;        // J_DSCH
    int32_t jNoQuotedIdent;     // J_NSQI
    uint32_t patchNullSizeOfSqlChar;  // PNSOSC
    int32_t noSearchEscape;     // NSSSE
    char *sqlDbmsName;          // SQLDBMSNAME, or NULL
    int32_t negPrecFix;         // NEGPRECFIX
    uint32_t maxVarcharSize;    // MaxVarcharSize: the size of a varchar without a length; 0 its true one
    uint32_t maxLongVarcharSize;  // MaxLongVarcharSize: the size of text; 0 its true one
    char *connSettings;           // ConnSettings: SQL run after each connect, or NULL
};

// The caller's trace: one line in printf form.
typedef void (*DrvTraceFn)(const char *format, ...);

// One connect as the application asked for it.
struct DrvConfigRequest {
    void *window;          // owner window of the login dialog; NULL: none can be shown
    const char *in;        // connection string (not direct): the text and its length or SQL_NTS
    int16_t inLen;
    uint16_t completion;   // SQL_DRIVER_NOPROMPT ...
    int width;             // 'W' or 'A': the width of the files' and the dialog's text
    int32_t direct;        // SQLConnect: the three values are taken as they are, never parsed
    const char *dsn;
    const char *uid;
    const char *pwd;
    int32_t noLoginBox;    // the connection already has the login box off
    DrvTraceFn trace;      // the API trace; NULL when it is off
};

// What one connect's keywords give the connection.  Every text stays the
// back end's until End (NULL: the keyword has no value).  notes are
// diagnostic texts (each with its "[SQLSTATE:xxxxx]" tag) for the
// connection's queue: warnings of a connect that goes on, or why it failed.
struct DrvConnSettings {
    const char *dsn;        // the DSN, "Default" without DSN or File DSN, NULL with a File DSN only
    const char *uid;
    const char *pwd;
    const char *jdbcClass;  // keyword JDBC
    const char *dsProps;    // keyword URL
    uint32_t fetchSize;     // FBS, 60 when none
    int32_t readOnly;       // READONLY is true
    int32_t mase;           // MASE is true
    int32_t includeViews;   // IV is true
    int32_t includeAll;     // IA is true
    DrvOptions options;     // what DRV_Connect copies
    char *outText;          // the output connection string
    char *outShown;         // the same with the password shown as "***"
    const char *const *notes;
    int32_t noteCount;
    void *config;           // the back end's record of this connect, released by End
};

// Configure's answer when the login dialog was not confirmed.
constexpr int DRV_CONFIG_NOT_CONFIRMED = -1;

struct DrvConfigOps {
    // Reads the keywords (the connection string traced with its passwords
    // masked), asks the login dialog when the completion wants one and
    // answers the settings.  0, DRV_CONFIG_NOT_CONFIRMED,
    // ERR_MEMORY_ALLOCATION (S1001), ERR_DIALOG_FAILED (IM008: a prompt that
    // must be shown without a window) or ERR_UNABLE_TO_CONNECT (08001: a
    // keyword the connect needs has a brace that is never closed; its note
    // says which).  End is called after every Configure, whatever it answered.
    int (*Configure)(const DrvConfigRequest *request, DrvConnSettings *out);
    // Writes the lines of the verbose connect trace that show the connection
    // string and the keywords.
    void (*TraceKeywords)(const DrvConnSettings *settings, DrvTraceFn trace);
    // Forgets the connect's keywords (no password outlives the connect) and
    // frees every text of the settings.
    void (*End)(DrvConnSettings *settings);
};
