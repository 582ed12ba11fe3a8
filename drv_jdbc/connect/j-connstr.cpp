// Connection strings, odbc.ini and File DSN values, the login dialog and the
// output connection string.
#include "drv_jdbc/connect/j-connstr.h"

#include <sqlext.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "drv_jdbc/vm/j-libjvm.h"
#include "drv_jdbc/connect/j-logon.h"
#include "drv_jdbc/connect/j-pgkeys.h"
#include "odbc/contract/errnum.h"
#include "platform/odbcinst.h"
#include "util/connstr.h"
#include "util/strutil.h"
#include "util/unaligned.h"

namespace {

constexpr int kIniBuf = 255;        // characters of one odbc.ini or File DSN read
constexpr int kNoteKeyMax = 64;     // characters of a key a note names

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameKey(const char *a, const char *b)
{
    while (*a && AsciiUpper(*a) == AsciiUpper(*b)) {
        ++a;
        ++b;
    }
    return *a == '\0' && *b == '\0';
}

// Decimal number as the C runtime's atol reads it (leading blanks, a sign,
// digits up to the first other character), without the locale.
int64_t ParseLong(const char *s)
{
    if (!s)
        return 0;
    while (STR_IsBlank(*s))
        ++s;
    bool neg = *s == '-';
    if (*s == '+' || *s == '-')
        ++s;
    if (*s < '0' || *s > '9')
        return 0;
    int64_t v = 0;
    auto r = std::from_chars(s, s + strlen(s), v);
    if (r.ec == std::errc::result_out_of_range)
        v = INT64_MAX;
    return neg ? -v : v;
}

// Heap text of a printf format; NULL when memory is short.
char *FormatHeapV(const char *format, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    char *out = n >= 0 ? static_cast<char *>(malloc(static_cast<size_t>(n) + 1)) : nullptr;
    if (out)
        vsnprintf(out, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    return out;
}

char *DupRange(const char *text, size_t n)
{
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

// Copies at most room - 1 bytes of a read value into out.
void CutInto(const char *buf, char *out, int room)
{
    size_t n = strnlen(buf, static_cast<size_t>(room - 1));
    memcpy(out, buf, n);
    out[n] = '\0';
}

// Reads one odbc.ini value (section, name) into out, at most room - 1 bytes.
// Both builds read through the narrow installer functions: unixODBC's wide
// ones widen byte by byte and would corrupt every non-ASCII character, while
// the narrow ones carry the files' UTF-8 unchanged, which is the Unicode
// build's own text.
void IniRead(const char *section, const char *name, char *out, int room)
{
    char buf[kIniBuf + 1] = {};
    inst::SQLGetPrivateProfileString(section, name, "", buf, kIniBuf, "odbc.ini");
    buf[kIniBuf - 1] = '\0';
    CutInto(buf, out, room);
}

// Reads one key of a File DSN's "ODBC" section into out, at most room - 1 bytes.
void FileDsnRead(const char *path, const char *key, char *out, int room)
{
    char buf[kIniBuf + 1] = {};
    uint16_t len = 0;
    if (!inst::SQLReadFileDSN(path, "ODBC", key, buf, kIniBuf, &len))
        buf[0] = '\0';
    buf[kIniBuf - 1] = '\0';
    CutInto(buf, out, room);
}

// Pairs the driver has no keyword for that are no mistake: the Driver
// Manager's SAVEFILE, and the Server=Kestrune of the long output string.
bool KnownPair(const char *key, const CstrPair &pair)
{
    if (SameKey(key, "SAVEFILE"))
        return true;
    return SameKey(key, "Server") && pair.form == CSTR_PLAIN && pair.valueLen == 8 &&
           strncmp(pair.value, "Kestrune", 8) == 0;
}

// The key of a pair for a note: blanks dropped around it, at most
// kNoteKeyMax characters.
void NoteKey(const CstrPair &pair, char (&out)[kNoteKeyMax + 4])
{
    const char *k = pair.key;
    const char *e = pair.key + pair.keyLen;
    while (k < e && STR_IsBlank(*k))
        ++k;
    while (e > k && STR_IsBlank(e[-1]))
        --e;
    size_t n = static_cast<size_t>(e - k);
    bool cut = n > kNoteKeyMax;
    if (cut)
        n = kNoteKeyMax;
    memcpy(out, k, n);
    if (cut) {
        memcpy(out + n, "...", 3);
        n += 3;
    }
    out[n] = '\0';
}

const char *FaultText(CstrForm form)
{
    return form == CSTR_UNCLOSED ? "begins with '{' and has no closing '}'" : "has text after its closing '}'";
}

// Whether the trace shows a connection-string pair's value: not for a secret
// name, nor for a key the driver does not know (a misspelt password).
bool Secret(const char *key, const CstrPair &pair)
{
    return CSTR_SecretName(key, strlen(key)) || (DrvFindKeyword(key) < 0 && !KnownPair(key, pair));
}

// Keywords that name code to load or a file to read: the data source's
// odbc.ini section (or section "Default") and the registry file may give
// them, never a connection string or a File DSN it names.
bool DataSourceOnly(int key) { return key == KW_JAVAVM || key == KW_INITSQL; }

// The other PostgreSQL ODBC driver's odbc.ini names that mean nothing here
// (those that do are keywords of this driver's, or their aliases).
const char *const kOtherDriversNames[] = {
    "Debug",
    "Fetch",
    "Socket",
    "CommLog",
    "Protocol",
    "Optimizer",
    "Ksqo",
    "UniqueIndex",
    "UnknownSizes",
    "CancelAsFreeStmt",
    "UseDeclareFetch",
    "TextAsLongVarchar",
    "UnknownsAsLongVarchar",
    "BoolsAsChar",
    "FakeOidIndex",
    "ShowOidColumn",
    "RowVersioning",
    "ShowSystemTables",
    "Parse",
    "ExtraSysTablePrefixes",
    "DisallowPremature",
    "UpdatableCursors",
    "LFConversion",
    "TrueIsMinus1",
    "BI",
    "ByteaAsLongVarBinary",
    "UseServerSidePrepare",
    "LowerCaseIdentifier",
    "GssAuthUseGSS",
    "XaOpt",
    "KeepaliveTime",
    "KeepaliveInterval",
    "BatchSize",
    "IgnoreTimeout",
    "FetchRefcursors",
    "OptionalErrors",
    "NumericAsLongVarchar",
};

const char *DataSourceOnlyWhy(int key)
{
    return key == KW_JAVAVM ? "the Java VM is chosen only by the data source's JavaVM, the registry file or JAVA_HOME"
                            : "the initial SQL file is read only from the data source's InitialSQL";
}

// A text that grows as it is appended to; Take answers NULL when memory ran
// short on the way.
struct Builder {
    char *text = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;
    ~Builder() { free(text); }
    void Add(const char *p, size_t n)
    {
        if (failed)
            return;
        if (len + n + 1 > cap) {
            size_t want = (len + n + 1) * 2;
            char *bigger = static_cast<char *>(realloc(text, want));
            if (!bigger) {
                failed = true;
                return;
            }
            text = bigger;
            cap = want;
        }
        memcpy(text + len, p, n);
        len += n;
        text[len] = '\0';
    }
    void Add(const char *s) { Add(s, strlen(s)); }
    // The value, braced where the grammar needs it (always: braced whatever it holds).
    void Value(const char *v, bool always = false)
    {
        char *q = CSTR_Quote(v, always);
        if (!q) {
            failed = true;
            return;
        }
        Add(q);
        free(q);
    }
    char *Take()
    {
        if (failed)
            return nullptr;
        char *t = text ? text : static_cast<char *>(calloc(1, 1));
        text = nullptr;
        return t;
    }
};

const char *TrueFalse(int32_t b) { return b ? "TRUE" : "FALSE"; }

// A heap copy of a text with every secret-named key's value masked, at any
// depth (URL's and pqopt's own pairs); NULL when memory is short.
char *MaskedCopy(const char *text)
{
    const size_t n = CSTR_MaskSecrets(text, nullptr, 0);
    char *out = static_cast<char *>(malloc(n + 1));
    if (out)
        CSTR_MaskSecrets(text, out, n + 1);
    return out;
}

} // namespace

int DrvFindKeyword(const char *key)
{
    if (!key)
        return -1;
    while (STR_IsBlank(*key))
        ++key;
    char buf[128];
    size_t n = strlen(key);
    while (n && STR_IsBlank(key[n - 1]))
        --n;
    if (n >= sizeof buf)
        return -1;
    memcpy(buf, key, n);
    buf[n] = '\0';
    for (int k = 0; k < KW_COUNT; ++k)
        if (SameKey(buf, kKeywords[k].key) || (kKeywords[k].iniName && SameKey(buf, kKeywords[k].iniName)))
            return k;
    for (int a = 0; a < kKeywordAliasCount; ++a)
        if (SameKey(buf, kKeywordAliases[a].name))
            return kKeywordAliases[a].key;
    return -1;
}

ConnKeywords::~ConnKeywords() { Clear(); }

void ConnKeywords::Clear()
{
    for (int k = 0; k < KW_COUNT; ++k) {
        free(value_[k]);
        value_[k] = nullptr;
        supplied_[k] = 0;
    }
    for (int i = 0; i < noteCount_; ++i) {
        free(notes_[i]);
        notes_[i] = nullptr;
    }
    noteCount_ = 0;
    errorNotes_ = 0;
}

void ConnKeywords::Store(int key, char *heapValue)
{
    free(value_[key]);
    value_[key] = heapValue;
    supplied_[key] = 1;
}

void ConnKeywords::Note(bool error, const char *format, ...)
{
    if (noteCount_ == kMaxNotes)
        return;
    va_list ap;
    va_start(ap, format);
    char *text = FormatHeapV(format, ap);
    va_end(ap);
    if (!text)
        return;
    // Errors go before the warnings, in the order they came.
    int at = error ? errorNotes_++ : noteCount_;
    memmove(notes_ + at + 1, notes_ + at, static_cast<size_t>(noteCount_ - at) * sizeof notes_[0]);
    notes_[at] = text;
    ++noteCount_;
}

bool ConnKeywords::Parse(const char *text)
{
    bool ok = true;
    const char *pos = text;
    CstrPair pair;
    while (CSTR_Next(&pos, &pair)) {
        if (!pair.value)
            continue;
        char key[kNoteKeyMax + 4];
        bool whole = CSTR_KeyCopy(pair, key, sizeof key);
        int k = whole ? DrvFindKeyword(key) : -1;
        if (!whole)
            NoteKey(pair, key);
        bool faulty = pair.form == CSTR_UNCLOSED || pair.form == CSTR_TRAILING;
        if (whole && !faulty && KnownPair(key, pair))
            continue;
        if (k < 0) {
            if (faulty)
                Note(false, "Invalid connection string attribute: %s (its value %s)[SQLSTATE:01S00]", key,
                     FaultText(pair.form));
            else
                Note(false, "Invalid connection string attribute: %s[SQLSTATE:01S00]", key);
            continue;
        }
        if (faulty) {
            Note(true, "Unable to connect to data source: the value of %s %s[SQLSTATE:08001]", key,
                 FaultText(pair.form));
            ok = false;
            continue;
        }
        if (DataSourceOnly(k)) {
            Note(false, "Invalid connection string attribute: %s is ignored: %s[SQLSTATE:01S00]", key,
                 DataSourceOnlyWhy(k));
            continue;
        }
        Store(k, CSTR_ValueDup(pair));
    }
    return ok;
}

void ConnKeywords::Set(int key, const char *value)
{
    if (key >= 0 && key < KW_COUNT && value)
        Store(key, DupRange(value, strlen(value)));
}

void ConnKeywords::Complete(int)
{
    enum { FROM_DSN, FROM_FILE, FROM_DEFAULT } source =
        Has(KW_DSN) ? FROM_DSN : Has(KW_FILEDSN) ? FROM_FILE : FROM_DEFAULT;
    for (int k = 0; k < KW_COUNT; ++k) {
        const KeywordDef &def = kKeywords[k];
        if (supplied_[k] || !def.iniName)
            continue;
        char *buf = static_cast<char *>(calloc(1, static_cast<size_t>(def.room) + 1));
        if (!buf)
            return;  // memory short: the rest stay without value
        // A keyword's aliases are read where its own name has no value.
        for (int a = -1; a < kKeywordAliasCount && !buf[0]; ++a) {
            if (a >= 0 && kKeywordAliases[a].key != k)
                continue;
            const char *iniName = a < 0 ? def.iniName : kKeywordAliases[a].name;
            switch (source) {
            case FROM_DSN:
                IniRead(value_[KW_DSN], iniName, buf, def.room);
                break;
            case FROM_FILE:
                FileDsnRead(value_[KW_FILEDSN], a < 0 ? def.key : iniName, buf, def.room);
                if (buf[0] && DataSourceOnly(k)) {
                    Note(false, "Invalid connection string attribute: %s of the File DSN %s is ignored: %s"
                                "[SQLSTATE:01S00]",
                         def.key, value_[KW_FILEDSN], DataSourceOnlyWhy(k));
                    buf[0] = '\0';
                }
                break;
            case FROM_DEFAULT:
                IniRead("Default", iniName, buf, def.room);
                break;
            }
        }
        if (!buf[0] && source == FROM_DSN && k == KW_UID)
            IniRead(value_[KW_DSN], "LastUser", buf, def.room);
        free(value_[k]);
        value_[k] = buf;
    }
    if (source == FROM_DSN)
        NoteOtherDriversNames();
}

void ConnKeywords::NoteOtherDriversNames()
{
    // The section's names, each ended by a NUL, the list by an empty one.
    constexpr int kListSize = 8192;
    std::string list(kListSize + 2, '\0');
    const int n = inst::SQLGetPrivateProfileString(value_[KW_DSN], nullptr, "", &list[0], kListSize, "odbc.ini");
    if (n <= 0)
        return;
    const char *end = list.c_str() + (n < kListSize ? n : kListSize);
    for (const char *name = list.c_str(); name < end && *name; name += strlen(name) + 1) {
        for (const char *other : kOtherDriversNames) {
            if (!SameKey(name, other))
                continue;
            Note(false,
                 "Invalid connection string attribute: %s of the data source %s is ignored: it has no meaning for "
                 "this driver[SQLSTATE:01S00]",
                 name, value_[KW_DSN]);
            break;
        }
    }
}

bool ConnKeywords::Read(const char *text, int width)
{
    Clear();
    if (!text)
        return true;
    bool ok = Parse(text);
    Complete(width);
    return ok;
}

void ConnKeywords::RereadUser()
{
    char buf[129];
    if (Has(KW_DSN))
        IniRead(value_[KW_DSN], "UID", buf, sizeof buf);
    else if (Has(KW_FILEDSN))
        FileDsnRead(value_[KW_FILEDSN], "UID", buf, sizeof buf);
    else
        IniRead("Default", "UID", buf, sizeof buf);
    Set(KW_UID, buf);
}

void ConnKeywords::Fill(KeywordSettings *out) const
{
    for (int k = 0; k < KW_COUNT; ++k) {
        const KeywordDef &def = kKeywords[k];
        if (def.field.offset == SIZE_MAX)
            continue;
        char *at = reinterpret_cast<char *>(out) + def.field.offset;
        switch (def.kind) {
        case KK_TEXT: {
            const char *v = Has(k) ? value_[k] : nullptr;
            UA_Store(at, v);
            break;
        }
        case KK_YESNO: {
            int32_t b = DrvConnStrIsTrue(Value(k)) ? 1 : 0;
            UA_Store(at, b);
            break;
        }
        case KK_NUMBER: {
            uint32_t n = static_cast<uint32_t>(ParseLong(Value(k)));
            UA_Store(at, n);
            break;
        }
        case KK_SENSITIVITY: {
            int32_t s = ParseCursorSensitivity(value_[k]);
            UA_Store(at, s);
            break;
        }
        }
    }
    if (Has(KW_DSN))
        out->conn.dsn = value_[KW_DSN];
    else
        out->conn.dsn = Has(KW_FILEDSN) ? nullptr : "Default";
    if (out->conn.fetchSize == 0)
        out->conn.fetchSize = 60;
}

bool DrvConnStrIsTrue(const char *value)
{
    return value && (SameKey(value, "TRUE") || SameKey(value, "YES") || strcmp(value, "1") == 0);
}

int ParseCursorSensitivity(const char *text)
{
    if (!text)
        return 0;
    char c = AsciiUpper(text[0]);
    return c == 'D' ? 2 : c == 'H' ? 1 : 0;
}

const char *CursorSensitivityName(int sensitivity)
{
    static const char *const kNames[] = {"LOW", "HIGH", "DISABLED"};
    return sensitivity >= 0 && sensitivity <= 2 ? kNames[sensitivity] : kNames[0];
}

char *GetDSNDriverName(const char *dsn)
{
    char *out = static_cast<char *>(calloc(1, kIniBuf));
    if (out && dsn && dsn[0])
        inst::SQLGetPrivateProfileString("ODBC Data Sources", dsn, "", out, kIniBuf, "odbc.ini");
    if (out)
        out[kIniBuf - 1] = '\0';
    return out;
}

char *DrvConnStrMasked(const char *text)
{
    if (!text)
        return nullptr;
    Builder b;
    const char *pos = text;
    CstrPair pair;
    for (const char *start = pos; CSTR_Next(&pos, &pair); start = pos) {
        char key[128];
        bool secret = pair.value && (!CSTR_KeyCopy(pair, key, sizeof key) || Secret(key, pair));
        if (!secret) {
            b.Add(start, static_cast<size_t>(pos - start));
            continue;
        }
        b.Add(start, static_cast<size_t>(pair.key + pair.keyLen + 1 - start));
        b.Add("***");
        if (pair.form == CSTR_UNCLOSED || pair.form == CSTR_TRAILING)
            break;  // where such a value ends is anyone's guess: hide the rest
        if (pos > text && pos[-1] == ';')
            b.Add(";");
    }
    char *built = b.Take();
    char *masked = built ? MaskedCopy(built) : nullptr;
    free(built);
    return masked;
}

char *DrvBuildOutConnStr(const ConnKeywords &kw, const KeywordSettings &set, const char *pwdShown)
{
    const DrvConnSettings &c = set.conn;
    const DrvOptions &o = c.options;
    Builder b;
    auto pair = [&](const char *key, const char *value, bool always = false) {
        if (b.len)
            b.Add(";");
        b.Add(key);
        b.Add("=");
        b.Value(value, always);
    };
    auto text = [&](const char *key, const char *value) {
        if (b.len)
            b.Add(";");
        b.Add(key);
        b.Add("=");
        b.Add(value);
    };
    char number[16];
    auto unsignedText = [&](const char *key, uint32_t v) {
        snprintf(number, sizeof number, "%u", v);
        text(key, number);
    };
    // The keywords after JavaVM, by their odbc.ini names (the long form's
    // Server=Kestrune is no host): those with a value, or only those the
    // string gave.
    auto laterKeywords = [&](bool givenOnly) {
        for (int k = KW_JAVAVM + 1; k < KW_COUNT; ++k)
            if (kw.Has(k) && (!givenOnly || kw.Supplied(k)))
                pair(kKeywords[k].iniName, kw.Raw(k));
    };
    const char *pwd = pwdShown ? pwdShown : c.pwd;
    if (kw.Supplied(KW_DRIVER)) {
        pair("DRIVER", kw.Value(KW_DRIVER), true);
        pair("UID", c.uid);
        pair("PWD", pwd);
        pair("JDBC", c.jdbcClass);
        pair("URL", kw.Has(KW_URL) ? kw.Raw(KW_URL) : nullptr);
        unsignedText("FBS", c.fetchSize);
        pair("READONLY", kw.Raw(KW_READONLY));
        pair("NLB", kw.Raw(KW_NLB));
        snprintf(number, sizeof number, "%d", o.maxRows);
        text("MAXROWS", number);
        text("NOAC", TrueFalse(o.noAutoCommit));
        text("DYN_CURS_SENSITIVITY", CursorSensitivityName(o.cursorSensitivity));
        text("DLF", TrueFalse(set.deferLongFetch));
        text("NRSSL", TrueFalse(o.noRowsetSizeLimit));
        text("J_DCAT", TrueFalse(o.jDropCatalog));
        text("J_DSCH", TrueFalse(o.jDropSchema));
        text("J_SSTOFF", TrueFalse(o.jSqlStatisticsOff));
        text("J_NSQI", TrueFalse(o.jNoQuotedIdent));
        unsignedText("PNSOSC", o.patchNullSizeOfSqlChar);
        text("NSSSE", TrueFalse(o.noSearchEscape));
        pair("SQLDBMSNAME", kw.Raw(KW_SQLDBMSNAME));
        pair("MASE", kw.Raw(KW_MASE));
        pair("IV", kw.Raw(KW_IV));
        pair("IA", kw.Raw(KW_IA));
        text("NEGPRECFIX", TrueFalse(o.negPrecFix));
        laterKeywords(false);
        text("Server", "Kestrune");
    } else {
        pair("DSN", c.dsn);
        pair("UID", c.uid);
        pair("PWD", pwd);
        unsignedText("FBS", c.fetchSize);
        // The string's own URL goes back too: without it the data source's
        // would take its place.
        if (kw.Supplied(KW_URL))
            pair("URL", kw.Raw(KW_URL));
        laterKeywords(true);
    }
    return b.Take();
}

namespace {

constexpr int kDialogFailed = 142;  // IM008 "Dialog failed"

// One connect's configuration: its keywords, what they set, and the masked
// connection string for the verbose trace.
struct ConnConfig {
    ConnKeywords kw;
    KeywordSettings set{};
    std::string dsProps;         // URL with what the other driver's keywords give
    char *traceGiven = nullptr;  // "<null>" for SQLConnect
    ~ConnConfig()
    {
        free(traceGiven);
        free(set.conn.outText);
        free(set.conn.outShown);
    }
};

// Frees on every path what one Configure holds.
struct ConfigureScratch {
    char *work = nullptr;      // copy of the connection string
    char *desc = nullptr;      // driver description for the dialog
    ~ConfigureScratch()
    {
        free(work);
        free(desc);
    }
};

// Hands the configuration's settings and notes to the caller; rc passed through.
int Answer(ConnConfig *cfg, DrvConnSettings *out, int rc)
{
    *out = cfg->set.conn;
    out->notes = cfg->kw.Notes();
    out->noteCount = cfg->kw.NoteCount();
    out->config = cfg;
    return rc;
}

// Reads the keywords of the connection string SQLDriverConnect gives
// (traced masked), or those of SQLConnect's arguments completed from the
// data source; ERR_MEMORY_ALLOCATION, ERR_UNABLE_TO_CONNECT for a string
// that cannot be read.
int ReadRequestKeywords(const DrvConfigRequest *a, ConnConfig *cfg, ConfigureScratch &s)
{
    ConnKeywords &kw = cfg->kw;
    if (a->direct) {
        kw.Set(KW_DSN, a->dsn ? a->dsn : "");
        // A user or password that SQLConnect leaves out comes from the data source.
        if (a->uid && a->uid[0])
            kw.Set(KW_UID, a->uid);
        if (a->pwd && a->pwd[0])
            kw.Set(KW_PWD, a->pwd);
        kw.Complete(a->width);
        return 0;
    }
    bool given = a->in && a->inLen != 0 && !(a->inLen == SQL_NTS && !a->in[0]);
    STR_CopyN(&s.work, given ? a->in : "", given ? a->inLen : SQL_NTS);
    if (!s.work)
        return ERR_MEMORY_ALLOCATION;
    if (a->trace) {
        cfg->traceGiven = DrvConnStrMasked(s.work);
        a->trace("ConnStr In =%s", cfg->traceGiven ? cfg->traceGiven : "");
    }
    if (!kw.Read(s.work, a->width))
        return ERR_UNABLE_TO_CONNECT;
    return 0;
}

// Whether the completion mode asks for the logon dialog: a prompt always,
// a completion when the user or the password is empty or starts blank.
bool CompletionPrompts(const DrvConfigRequest *a, const ConnKeywords &kw)
{
    switch (a->completion) {
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED: {
        const char *uid = kw.Value(KW_UID), *pwd = kw.Value(KW_PWD);
        return !uid[0] || uid[0] == ' ' || !pwd[0] || pwd[0] == ' ';
    }
    case SQL_DRIVER_PROMPT:
        return true;
    default:
        return false;
    }
}

// Shows the logon dialog over the string given and reads the keywords of
// its answer; DRV_CONFIG_NOT_CONFIRMED when the user cancels it,
// ERR_UNABLE_TO_CONNECT for an answer that cannot be read.
int PromptKeywords(const DrvConfigRequest *a, ConnKeywords &kw, const ConfigureScratch &s)
{
    char *answer = nullptr;
    if (!DrvLogonPrompt(a->window, s.desc, s.work ? s.work : "", &answer, a->width))
        return DRV_CONFIG_NOT_CONFIRMED;
    bool ok = kw.Read(answer, a->width);
    free(answer);
    return ok ? 0 : ERR_UNABLE_TO_CONNECT;
}

// The data-source property text the keywords make (j-pgkeys.h) into *out,
// its notes added to the keywords' in the order they came; false when one
// fails the connect.
bool ComposeDataSourceProps(ConnKeywords &kw, std::string *out, bool *composed)
{
    auto key = [&kw](int k) { return PgKeyValue{kw.Raw(k), kw.Supplied(k)}; };
    const PgKeywords given = {key(KW_URL), key(KW_SERVER), key(KW_PORT), key(KW_DATABASE),
                              key(KW_SSLMODE), key(KW_PQOPT), kw.Has(KW_DSN), kw.Has(KW_FILEDSN)};
    std::vector<PgKeyNote> notes;
    const bool ok = DrvComposeDataSourceProps(given, out, composed, &notes);
    for (const PgKeyNote &note : notes)
        kw.Note(note.error, "%s", note.text.c_str());
    return ok;
}

// Hands the connect's JavaVM, and where it was read, to the VM library's
// loader (the first open reads it).
void NoteJavaVmChoice(const ConnKeywords &kw, const KeywordSettings &set)
{
    if (!set.javaVm) {
        jvmSetConnectChoice(nullptr, nullptr);
        return;
    }
    std::string origin = "odbc.ini section Default";
    if (kw.Has(KW_DSN))
        origin = std::string("data source ") + kw.Value(KW_DSN);
    jvmSetConnectChoice(set.javaVm, origin.c_str());
}

// DrvConfigOps: see odbc/contract/drv_config.h.
int Configure(const DrvConfigRequest *a, DrvConnSettings *out)
{
    *out = DrvConnSettings{};
    ConnConfig *cfg = new (std::nothrow) ConnConfig;
    if (!cfg)
        return ERR_MEMORY_ALLOCATION;
    out->config = cfg;
    ConnKeywords &kw = cfg->kw;
    ConfigureScratch s;
    if (int rc = ReadRequestKeywords(a, cfg, s))
        return Answer(cfg, out, rc);

    s.desc = kw.Supplied(KW_DRIVER) ? strdup(kw.Value(KW_DRIVER)) : GetDSNDriverName(kw.Raw(KW_DSN));
    bool prompt = CompletionPrompts(a, kw);
    if (a->noLoginBox || DrvConnStrIsTrue(kw.Value(KW_NLB))) {
        prompt = false;
        if (!kw.Supplied(KW_UID) || !kw.Has(KW_UID))
            kw.RereadUser();
    }
    // Without a window no dialog can be shown: the completing modes go on
    // with what the keywords give (the server accepts or refuses), a prompt
    // that must be shown fails with IM008.
    if (prompt && !a->window) {
        if (a->completion == SQL_DRIVER_PROMPT)
            return Answer(cfg, out, kDialogFailed);
        prompt = false;
    }
    if (prompt) {
        if (int rc = PromptKeywords(a, kw, s))
            return Answer(cfg, out, rc);
    }

    kw.Fill(&cfg->set);
    bool composed = false;
    if (!ComposeDataSourceProps(kw, &cfg->dsProps, &composed))
        return Answer(cfg, out, ERR_UNABLE_TO_CONNECT);
    if (composed)
        cfg->set.conn.dsProps = cfg->dsProps.c_str();
    NoteJavaVmChoice(kw, cfg->set);
    cfg->set.conn.outText = DrvBuildOutConnStr(kw, cfg->set, nullptr);
    char *shown = DrvBuildOutConnStr(kw, cfg->set, "***");
    cfg->set.conn.outShown = shown ? MaskedCopy(shown) : nullptr;
    free(shown);
    if (!cfg->set.conn.outText || !cfg->set.conn.outShown)
        return Answer(cfg, out, ERR_MEMORY_ALLOCATION);
    return Answer(cfg, out, 0);
}

void TraceKeywords(const DrvConnSettings *settings, DrvTraceFn trace)
{
    const ConnConfig *cfg = settings ? static_cast<const ConnConfig *>(settings->config) : nullptr;
    if (!trace || !cfg)
        return;
    trace("connStr=[%s]", cfg->traceGiven ? cfg->traceGiven : "<null>");
    for (int k = 0; k < KW_COUNT; ++k) {
        if (!kKeywords[k].traced)
            continue;
        char *shown = cfg->kw.Raw(k) ? MaskedCopy(cfg->kw.Raw(k)) : nullptr;
        trace("  key=[%s] data=[%s] supplied=%d", kKeywords[k].key, shown ? shown : "<null>",
              cfg->kw.Supplied(k) ? 1 : 0);
        free(shown);
    }
}

void EndConfigure(DrvConnSettings *settings)
{
    if (!settings)
        return;
    jvmSetConnectChoice(nullptr, nullptr);
    delete static_cast<ConnConfig *>(settings->config);
    *settings = DrvConnSettings{};
}

const DrvConfigOps kConfigOps = {Configure, TraceKeywords, EndConfigure};

} // namespace

const DrvConfigOps *DRV_JdbcConfig() { return &kConfigOps; }
