// Connection strings and data-source configuration: the connection
// keywords of one connect, read by ODBC's connection-string grammar and
// completed from odbc.ini, a File DSN or section "Default"; the login
// dialog; the settings and back-end options they give; the output
// connection string (DrvConfigOps, odbc/contract/drv_config.h).
#pragma once
#include <sql.h>

#include <cstddef>
#include <cstdint>

#include "odbc/contract/drv_config.h"

enum DsnKey : int {
#define KRS_KEYWORD(Id, ...) KW_##Id,
#define KRS_KEYWORD_ALIAS(Id, Alias)
#include "drv_jdbc/connect/j-keywords.inc"
#undef KRS_KEYWORD_ALIAS
#undef KRS_KEYWORD
    KW_COUNT
};

// How a keyword's value is read.
enum KeywordKind : uint8_t {
    KK_TEXT,         // taken as it is (an empty value counts as none)
    KK_YESNO,        // true for "TRUE", "YES" or "1" in any case
    KK_NUMBER,       // a decimal number as atol reads it, kept in 32 bits
    KK_SENSITIVITY,  // 2 for D..., 1 for H..., else 0 (DISABLED, HIGH, LOW)
};

// Everything one connect's keywords set: the handle layer's settings with
// the back-end options, and what only this file reads.
struct KeywordSettings {
    DrvConnSettings conn;
    int32_t noLoginBox;      // NLB
    int32_t deferLongFetch;  // DLF: given back in the output string only
    const char *javaVm;      // JavaVM: for the Java VM library's loader (j-libjvm.h)
};

// Where a keyword's value goes in KeywordSettings (offset SIZE_MAX: nowhere).
struct KeywordField {
    size_t offset;
    size_t size;
};

// One connection keyword: j-keywords.inc says what each field holds.
struct KeywordDef {
    const char *key;
    const char *iniName;
    int32_t room;
    int32_t traced;
    KeywordKind kind;
    KeywordField field;
    const char *defaultText;
    const char *purpose;
};
extern const KeywordDef kKeywords[KW_COUNT];

// A further name of a keyword (the other PostgreSQL ODBC driver's).
struct KeywordAlias {
    int key;
    const char *name;
};
extern const KeywordAlias kKeywordAliases[];
extern const int kKeywordAliasCount;

// The keyword a connection string's key names (blanks around it dropped,
// any case), by its short or its odbc.ini name or an alias; -1 for none.
int DrvFindKeyword(const char *key);

// The keywords of one connect: values (heap texts or none), whether the
// connection string gave each, and the diagnostic notes the string earned.
class ConnKeywords {
public:
    ConnKeywords() = default;
    ~ConnKeywords();
    ConnKeywords(const ConnKeywords &) = delete;
    ConnKeywords &operator=(const ConnKeywords &) = delete;

    // Forgets every value and note.
    void Clear();
    // Reads a connection string: each known key's value is stored as
    // supplied (a keyword given twice keeps its last value); a pair without
    // '=' is ignored; a key the driver does not know (other than the Driver
    // Manager's SAVEFILE and the output string's Server=Kestrune) gets a
    // 01S00 note naming it.  False when a keyword
    // the connect reads has a '{' that is never closed or text after its
    // closing '}': a 08001 note says which, and the value is not stored.
    bool Parse(const char *text);
    // Stores one value as supplied, taken as it is (NULL stores nothing).
    void Set(int key, const char *value);
    // Reads every keyword the string did not give from exactly one place:
    // the DSN's odbc.ini section, else the File DSN, else odbc.ini section
    // "Default".  The files' text arrives unchanged in either width.
    void Complete(int width);
    // Clear, then Parse and Complete; Parse's answer.
    bool Read(const char *text, int width);
    // Reads UID again from the value UID alone (no "LastUser"): of the DSN's
    // section, the File DSN, or section "Default".
    void RereadUser();

    const char *Value(int key) const { return value_[key] ? value_[key] : ""; }
    const char *Raw(int key) const { return value_[key]; }
    bool Supplied(int key) const { return supplied_[key] != 0; }
    bool Has(int key) const { return value_[key] && value_[key][0]; }
    // What the keywords set, by the table, with the DSN ("Default" without
    // DSN or File DSN) and the fetch size (60 for 0); the texts are this
    // record's.  The output strings and notes are left as they are.
    void Fill(KeywordSettings *out) const;

    const char *const *Notes() const { return notes_; }
    int NoteCount() const { return noteCount_; }
    // Adds a diagnostic text with its "[SQLSTATE:xxxxx]" tag (an error goes
    // before every warning).
    void Note(bool error, const char *format, ...) __attribute__((format(printf, 3, 4)));

private:
    void Store(int key, char *heapValue);
    // Notes, with 01S00, each of the other PostgreSQL ODBC driver's names in
    // the DSN's odbc.ini section that has no meaning for this driver.
    void NoteOtherDriversNames();

    static constexpr int kMaxNotes = 32;
    char *value_[KW_COUNT] = {};
    int32_t supplied_[KW_COUNT] = {};
    char *notes_[kMaxNotes + 1] = {};
    int noteCount_ = 0;
    int errorNotes_ = 0;
};

// True for "TRUE", "YES" or "1" in any case.
bool DrvConnStrIsTrue(const char *value);
// 2 for D/d, 1 for H/h, else 0 (also for NULL).
int ParseCursorSensitivity(const char *text);
// "LOW", "HIGH", "DISABLED".
const char *CursorSensitivityName(int sensitivity);
// The description of a DSN's driver from the "ODBC Data Sources" list of
// odbc.ini (up to 254 characters, "" when not found or without a DSN); NULL
// when memory is short.
char *GetDSNDriverName(const char *dsn);

// A copy of a connection string whose password values read "***", for
// traces; a password whose braces are faulty hides the rest of the string.
// NULL for NULL or when memory is short.
char *DrvConnStrMasked(const char *text);
// The output connection string (long form when DRIVER was given), every
// value braced where the grammar needs it; the password printed as given,
// or as pwdShown when that is not NULL.  Heap text; NULL when memory is short.
char *DrvBuildOutConnStr(const ConnKeywords &kw, const KeywordSettings &settings, const char *pwdShown);

// The configuration as the library's assembly hands it to the handle layer.
const DrvConfigOps *DRV_JdbcConfig();
