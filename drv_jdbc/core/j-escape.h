// SQL preprocessing: the one look at a statement's text before it is
// prepared (kept copy, parameter markers, procedure call, verb) and the
// translation of ODBC escape clauses with markers numbered :1, :2 ...
#pragma once
#include <cstdint>

class SText;

// SqlText::verb
enum : uint16_t { SQLV_NONE = 0, SQLV_SELECT = 1, SQLV_DML = 2, SQLV_OTHER = 3 };
// SqlText::flags
enum : uint16_t { SQLT_MARKERS = 0x2, SQLT_PROCCALL = 0x4 };
// SqlText::schema, from the text's first word
enum : uint8_t {
    SQLS_UNKNOWN = 0,    // a query, DML, or a word of neither list below
    SQLS_CHANGE = 1,     // statements that may change a table or what a name denotes (CREATE,
                         // ALTER, DROP, TRUNCATE, SET, ROLLBACK ...)
    SQLS_NO_CHANGE = 2,  // statements that change no table (transaction control, and statements
                         // that only read, lock or change rows)
};

// The statement text and what its analysis found; both texts are owned.
struct SqlText {
    char *kept;             // text without leading white space, null functions blanked
    char *translated;       // escapes translated, markers numbered
    uint16_t cleared;       // cleared by every translation
    uint16_t markerCount;   // markers, those inside escape clauses included
    uint16_t verb;          // SQLV_*
    uint16_t flags;         // SQLT_MARKERS (outside escapes), SQLT_PROCCALL
    uint8_t schema;         // SQLS_*
    uint8_t *nullTests;     // per marker, 1 where it is the operand of IS [NOT] NULL
                            // (ISNULL, NOTNULL); NULL when no marker is (owned)
};

// Analyses a statement text into st (earlier texts freed first).  0, or ERR_SYNTAX_OR_ACCESS
// (37000) when an escape is left open or nested too deeply; both texts are
// stored in either case.  ERR_MEMORY_ALLOCATION when memory ran short.
int prepareSQLText(SqlText *st, const char *sql);
// Frees both texts and the marker flags, and clears the record.
void drvFreeSQLText(SqlText *st);

// The text of a procedure call as the JDBC driver's prepareCall is given
// it: the kept text with every quoted identifier that holds an apostrophe, a
// semicolon or a brace (which that driver's scanner of call escapes takes for
// syntax) written in the Unicode escape form U&"...", which names the same
// object.  *text: a new heap text (free()), or NULL when no identifier
// needs it (the kept text then goes as it is).  0, or ERR_MEMORY_ALLOCATION.
int drvCallTextForJdbc(const char *kept, char **text);

// Appends the translation of text to out.  With st, the marker count,
// flags, verb word and marker flags are reset and filled.  0,
// ERR_SYNTAX_OR_ACCESS, or ERR_MEMORY_ALLOCATION (out's text may then be
// lost too).
int translateEscapes(SText *out, const char *text, SqlText *st);

// DRV_NativeSql: the JDBC driver's native form of a text into buf (len bytes; NULL
// asks for the length only); *outLen gets the whole answer's length in bytes.
// ERR_INVALID_ARGUMENT unknown connection, ERR_GENERAL no JNIEnv,
// ERR_DATA_TRUNCATED (01004) when the answer was cut, ERR_INVALID_LENGTH (S1090) for a
// negative len, else the bridge's number.
int DRV_NativeSql(int conn, const char *sql, char *buf, int32_t len, int32_t *outLen);
