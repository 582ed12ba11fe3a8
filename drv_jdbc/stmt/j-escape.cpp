// SQL preprocessing and escape translation.
#include "drv_jdbc/core/j-escape.h"

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/textout.h"
#include "util/strutil.h"
#include "util/utalloc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr int kMaxNesting = 32;

enum EscKind : int { ESC_NONE = 0, ESC_BRACE = 1, ESC_COMMENT = 2 };

// The marker counter runs on through the nested translations of one
// statement, with the numbers of the markers tested for NULL.
struct Xlate {
    unsigned counter = 0;
    std::vector<unsigned> nullTests;
};

// Notes the marker just counted as tested for NULL; false when memory is short.
bool nullTestAdd(Xlate *x)
{
    try {
        x->nullTests.push_back(x->counter);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool isIdent(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return isalnum(u) || c == '_' || u >= 0x80;
}

bool startsWith(const char *p, const char *end, const char *lit)
{
    size_t n = strlen(lit);
    return static_cast<size_t>(end - p) >= n && memcmp(p, lit, n) == 0;
}

// Whether the text after a marker (at p) tests the marker itself for NULL:
// closing parentheses and blanks, then IS [NOT] NULL, ISNULL or NOTNULL.
bool nullTestFollows(const char *p, const char *end)
{
    auto skip = [&](bool parentheses) {
        while (p < end && (isspace(static_cast<unsigned char>(*p)) || (parentheses && *p == ')')))
            ++p;
    };
    auto word = [&](const char *w) {
        const size_t n = strlen(w);
        if (static_cast<size_t>(end - p) < n || strncasecmp(p, w, n) != 0 || (p + n < end && isIdent(p[n])))
            return false;
        p += n;
        skip(false);
        return true;
    };
    skip(true);
    if (word("ISNULL") || word("NOTNULL"))
        return true;
    if (!word("IS"))
        return false;
    word("NOT");
    return word("NULL");
}

// Length of a dollar-quote tag ("$$" or "$name$") starting at p, else 0.
size_t dollarTag(const char *text, const char *p, const char *end)
{
    if (*p != '$' || (p > text && isIdent(p[-1]) ) || (p > text && p[-1] == '$'))
        return 0;
    const char *q = p + 1;
    if (q < end && (isalpha(static_cast<unsigned char>(*q)) || *q == '_' ||
                    static_cast<unsigned char>(*q) >= 0x80)) {
        while (q < end && isIdent(*q))
            ++q;
    }
    if (q < end && *q == '$')
        return static_cast<size_t>(q - p + 1);
    return 0;
}

// Bytes of a region that is copied as it stands and never analysed: a line
// comment, a (nested) block comment or a dollar-quoted body; 0 when p does
// not start one.  An unterminated region runs to the end of the text.
size_t opaqueRegion(const char *text, const char *p, const char *end)
{
    if (startsWith(p, end, "--")) {
        const char *q = p + 2;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        return static_cast<size_t>(q - p);
    }
    if (startsWith(p, end, "/*")) {
        int level = 0;
        const char *q = p;
        while (q < end) {
            if (startsWith(q, end, "/*")) {
                ++level;
                q += 2;
            } else if (startsWith(q, end, "*/")) {
                q += 2;
                if (--level == 0)
                    break;
            } else {
                ++q;
            }
        }
        return static_cast<size_t>(q - p);
    }
    if (size_t tag = dollarTag(text, p, end)) {
        const char *q = p + tag;
        while (q < end) {
            if (*q == '$' && static_cast<size_t>(end - q) >= tag && memcmp(q, p, tag) == 0)
                return static_cast<size_t>(q + tag - p);
            ++q;
        }
        return static_cast<size_t>(end - p);
    }
    return 0;
}

// A string whose backslashes escape the next character: E'...'.
bool isEscapeString(const char *text, const char *p)
{
    if (*p != '\'' || p == text || (p[-1] != 'E' && p[-1] != 'e'))
        return false;
    return p - 1 == text || !isIdent(p[-2]);
}

void appendText(SText *out, const char *p, size_t n)
{
    out->Append(p, n);
}

void appendMarker(SText *out, unsigned n)
{
    char buf[16];
    int len = snprintf(buf, sizeof buf, ":%u", n);
    out->Append(buf, static_cast<size_t>(len));
}

int translateRange(SText *out, const char *text, size_t n, SqlText *st, Xlate *x);

// Appends the translation of one escape clause (held in clause) to out;
// false when memory ran short.
bool translateClause(SText *out, SText *clause, bool longForm, SqlText *st, Xlate *x)
{
    const size_t rawLen = clause->Size();
    const char *raw = clause->Text();
    SText nested;
    const bool translated = raw && translateRange(&nested, raw, rawLen, nullptr, x) != ERR_MEMORY_ALLOCATION;
    const char *p = translated ? nested.Text() : nullptr;
    if (!p) {
        clause->Clear();
        return false;
    }
    p = STR_SkipBlanks(p);
    if (longForm && strncasecmp(p, "Vendor", 6) == 0) {
        const char *c1 = strchr(p, ',');
        const char *c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
        if (c2)
            p = STR_SkipBlanks(c2 + 1);
    }
    if (*p == ':') {
        const char *eq = strchr(p, '=');
        appendText(out, p, eq ? static_cast<size_t>(eq - p) : strlen(p));
        out->Append(':');
        const char *call = eq ? STR_IStrStr(eq, "CALL ") : nullptr;
        if (call) {
            if (st)
                st->flags |= SQLT_PROCCALL;
            appendText(out, eq, static_cast<size_t>(call - eq));
            appendText(out, call + 5, strlen(call + 5));
        }
    } else if (toupper(static_cast<unsigned char>(*p)) == 'C') {
        if (const char *rest = STR_MatchKeyword("CALL", p)) {
            if (st)
                st->flags |= SQLT_PROCCALL;
            appendText(out, rest, strlen(rest));
        }
    }
    clause->Clear();
    return true;
}

// Where translateRange's scan stands: the text left, the escape clauses
// open around it (their text gathered in clause) and the quote it is in.
struct EscScan {
    SText *out;
    const char *text;
    const char *p;
    const char *end;
    SqlText *st;
    Xlate *x;
    int depth = 0;
    int kind = ESC_NONE;
    int stack[kMaxNesting] = {};
    char quote = 0;
    bool backslashEscapes = false;
    SText clause{};
    int rc = 0;  // ERR_MEMORY_ALLOCATION once memory ran short
};

// Opens an escape clause whose opening mark is len bytes long; false (the
// scan stops) when clauses are nested too deep.
bool openClause(EscScan &sc, int newKind, size_t len)
{
    if (sc.depth >= kMaxNesting)
        return false;
    sc.stack[sc.depth++] = sc.kind;
    sc.kind = newKind;
    if (sc.depth > 1)
        appendText(&sc.clause, sc.p, len);
    sc.p += len;
    return true;
}

// Closes the innermost escape clause at its closing mark (len bytes); the
// outermost one's translation goes to the output.  false (the scan stops)
// when memory ran short.
bool closeClause(EscScan &sc, size_t len)
{
    int closing = sc.kind;
    sc.kind = sc.stack[--sc.depth];
    if (sc.depth != 0) {
        appendText(&sc.clause, sc.p, len);
    } else if (!translateClause(sc.out, &sc.clause, closing == ESC_COMMENT, sc.st, sc.x)) {
        sc.rc = ERR_MEMORY_ALLOCATION;
        return false;
    }
    sc.p += len;
    return true;
}

// Copies the next byte of a quoted string or name, a doubled quote (and in
// an E'...' string a backslash and the byte after it) as a pair; the
// closing quote ends the quote.
void copyQuoted(EscScan &sc)
{
    SText *dst = sc.depth ? &sc.clause : sc.out;
    const char c = *sc.p;
    dst->Append(c);
    if (sc.backslashEscapes && c == '\\' && sc.p + 1 < sc.end) {
        dst->Append(sc.p[1]);
        sc.p += 2;
        return;
    }
    if (c == sc.quote) {
        if (sc.p + 1 < sc.end && sc.p[1] == sc.quote) {
            dst->Append(sc.p[1]);
            sc.p += 2;
            return;
        }
        sc.quote = 0;
    }
    ++sc.p;
}

// Copies a byte outside every escape clause and quote: a marker becomes its
// numbered form, a statement separator a new line, a control character a
// blank; false (the scan stops) at a ';' with only blanks after it.
bool copyTopLevel(EscScan &sc)
{
    SText *out = sc.out;
    const char c = *sc.p;
    if (c == ';') {
        const char *q = STR_SkipBlanks(sc.p + 1);
        if (q >= sc.end || !*q)
            return false;
        out->Append(';');
        out->Append('\n');
        sc.p = q;
        return true;
    }
    if (c == '?') {
        appendMarker(out, ++sc.x->counter);
        if (nullTestFollows(sc.p + 1, sc.end) && !nullTestAdd(sc.x)) {
            sc.rc = ERR_MEMORY_ALLOCATION;
            return false;
        }
        if (sc.st)
            sc.st->flags |= SQLT_MARKERS;
    } else if (static_cast<unsigned char>(c) >= 32) {
        out->Append(c);
    } else if (c == '\n' || c == '\r') {
        out->Append('\n');
    } else {
        out->Append(' ');
    }
    ++sc.p;
    return true;
}

// One step of the scan outside a quote: an escape clause's mark, a comment
// or dollar-quoted body, a quote's start or one byte; false stops the scan.
bool scanStep(EscScan &sc)
{
    SText *dst = sc.depth ? &sc.clause : sc.out;
    const char c = *sc.p;
    if (startsWith(sc.p, sc.end, "--*("))
        return openClause(sc, ESC_COMMENT, 4);
    if (sc.kind == ESC_COMMENT && startsWith(sc.p, sc.end, "--*)"))
        return closeClause(sc, 4);
    if (startsWith(sc.p, sc.end, "--*")) {
        appendText(dst, sc.p, 3);
        sc.p += 3;
        return true;
    }
    if (sc.depth == 0) {
        if (size_t skip = opaqueRegion(sc.text, sc.p, sc.end)) {
            appendText(sc.out, sc.p, skip);
            sc.p += skip;
            return true;
        }
    }
    if (c == '\'' || c == '"') {
        sc.quote = c;
        sc.backslashEscapes = isEscapeString(sc.text, sc.p);
        dst->Append(c);
        ++sc.p;
        return true;
    }
    if (c == '{')
        return openClause(sc, ESC_BRACE, 1);
    if (c == '}' && sc.kind == ESC_BRACE)
        return closeClause(sc, 1);
    if (sc.depth) {
        sc.clause.Append(c);
        ++sc.p;
        return true;
    }
    return copyTopLevel(sc);
}

// The scanner of translateEscapes over n bytes; st only at the top level.
int translateRange(SText *out, const char *text, size_t n, SqlText *st, Xlate *x)
{
    EscScan sc{out, text, text, text + n, st, x};
    while (sc.p < sc.end) {
        if (sc.quote)
            copyQuoted(sc);
        else if (!scanStep(sc))
            break;
    }
    bool open_ = sc.depth != 0;
    if (sc.rc != 0)
        return sc.rc;
    return open_ ? ERR_SYNTAX_OR_ACCESS : 0;
}

bool wordAt(const char *p, const char *keyword)
{
    size_t n = strlen(keyword);
    return strncasecmp(p, keyword, n) == 0 && !isIdent(p[n]);
}

uint16_t verbOf(const char *kept)
{
    const char *p = kept;
    while (*p == '(' || isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (wordAt(p, "SELECT"))
        return SQLV_SELECT;
    p = STR_SkipBlanks(kept);
    if (wordAt(p, "INSERT") || wordAt(p, "DELETE") || wordAt(p, "UPDATE"))
        return SQLV_DML;
    return SQLV_OTHER;
}

// The first words of statements that may change a table, or what a name
// denotes, for the statements already prepared: definitions, settings
// (search_path), and the rollbacks that undo them.
constexpr const char *kSchemaWords[] = {"CREATE", "ALTER", "DROP", "TRUNCATE", "DO", "IMPORT", "SET",
                                        "RESET", "DISCARD", "ROLLBACK", "ABORT"};
// The first words of statements that change no table: transaction control
// and statements that only read, lock or change rows.
constexpr const char *kNoSchemaWords[] = {"BEGIN", "START", "COMMIT", "END", "SAVEPOINT", "RELEASE", "PREPARE",
                                          "SHOW", "WITH", "VALUES", "TABLE", "MERGE", "CALL", "EXECUTE",
                                          "LOCK", "LISTEN", "UNLISTEN", "NOTIFY", "DECLARE", "FETCH", "MOVE",
                                          "CLOSE", "DEALLOCATE", "COPY", "ANALYZE", "VACUUM", "CHECKPOINT"};

uint8_t schemaOf(const char *kept)
{
    const char *p = STR_SkipBlanks(kept);
    for (const char *w : kSchemaWords)
        if (wordAt(p, w))
            return SQLS_CHANGE;
    for (const char *w : kNoSchemaWords)
        if (wordAt(p, w))
            return SQLS_NO_CHANGE;
    return SQLS_UNKNOWN;
}

// The end of a null-function escape whose '{' is at p ("{fn null}",
// "{fn null()}", "{fn (null)}", "{fn ()}", any white space), else NULL.
char *nullFunctionEnd(char *p)
{
    char *q = STR_SkipBlanks(p + 1);
    if (toupper(static_cast<unsigned char>(q[0])) != 'F' || toupper(static_cast<unsigned char>(q[1])) != 'N')
        return nullptr;
    q = STR_SkipBlanks(q + 2);
    if (strncmp(q, "(null)", 6) == 0)
        q += 6;
    else if (strncmp(q, "()", 2) == 0)
        q += 2;
    else if (strncmp(q, "null", 4) == 0)
        q += 4;
    else
        return nullptr;
    while (*q && (isspace(static_cast<unsigned char>(*q)) || *q == ')' || *q == '('))
        ++q;
    return *q == '}' ? q : nullptr;
}

// Overwrites null-function escapes outside quoted strings with "null" and
// blanks; the text keeps its length.
void blankNullFunctions(char *text)
{
    char quote = 0;
    for (char *p = text; *p; ++p) {
        if (quote) {
            if (*p == quote)
                quote = 0;
            continue;
        }
        if (*p == '\'' || *p == '"') {
            quote = *p;
            continue;
        }
        if (*p != '{')
            continue;
        if (char *close = nullFunctionEnd(p)) {
            memcpy(p, "null", 4);
            memset(p + 4, ' ', static_cast<size_t>(close - p - 3));
            p = close;
        }
    }
}

// Whether a quoted identifier's text (between its quotes) holds a character
// the JDBC driver's scanner of a call escape takes for its own syntax: an
// apostrophe opens a string there, a semicolon ends the statement, braces
// open or close an escape.
bool callSyntaxInName(const char *p, const char *end)
{
    for (; p < end; ++p)
        if (*p == '\'' || *p == ';' || *p == '{' || *p == '}')
            return true;
    return false;
}

// Appends a quoted identifier's text (between its quotes) in the Unicode
// escape form of a quoted identifier, U&"...": the characters of call
// syntax as \XXXX, a backslash doubled, everything else as it stands.
void appendEscapedName(SText *out, const char *p, const char *end)
{
    appendText(out, "U&\"", 3);
    for (; p < end; ++p) {
        char code[8];
        if (*p == '\'' || *p == ';' || *p == '{' || *p == '}') {
            int n = snprintf(code, sizeof code, "\\%04X", static_cast<unsigned>(static_cast<unsigned char>(*p)));
            appendText(out, code, static_cast<size_t>(n));
        } else if (*p == '\\') {
            appendText(out, "\\\\", 2);
        } else {
            out->Append(*p);
        }
    }
    out->Append('"');
}

// Where a string that opens at p ends: past its closing quote (a doubled
// quote, and in an E'...' string a backslash and the byte after it, stay
// inside), or at end when it is not closed.
const char *stringEnd(const char *text, const char *p, const char *end)
{
    const bool backslashes = isEscapeString(text, p);
    const char *q = p + 1;
    while (q < end) {
        if (backslashes && *q == '\\' && q + 1 < end) {
            q += 2;
            continue;
        }
        if (*q == '\'') {
            if (q + 1 < end && q[1] == '\'') {
                q += 2;
                continue;
            }
            return q + 1;
        }
        ++q;
    }
    return q;
}

// Copies a quoted identifier that opens at p, in the Unicode escape form
// when its text holds call syntax (and sets *changed then); returns where
// the identifier ends.
const char *copyQuotedName(SText *out, const char *text, const char *p, const char *end, bool *changed)
{
    // Its text runs to the quote that is not doubled.
    const char *q = p + 1;
    while (q < end && !(*q == '"' && !(q + 1 < end && q[1] == '"')))
        q += *q == '"' ? 2 : 1;
    const bool unicodeForm = p - text >= 2 && p[-1] == '&' && (p[-2] == 'U' || p[-2] == 'u');
    if (q < end && !unicodeForm && callSyntaxInName(p + 1, q)) {
        appendEscapedName(out, p + 1, q);
        *changed = true;
    } else {
        appendText(out, p, static_cast<size_t>((q < end ? q + 1 : q) - p));
    }
    return q < end ? q + 1 : q;
}
} // namespace

int drvCallTextForJdbc(const char *kept, char **text)
{
    *text = nullptr;
    if (!kept)
        return 0;
    const char *p = kept;
    const char *end = kept + strlen(kept);
    SText out;
    bool changed = false;
    while (p < end) {
        if (size_t skip = opaqueRegion(kept, p, end)) {
            appendText(&out, p, skip);
            p += skip;
            continue;
        }
        if (*p == '\'') {
            // A string, with backslash escapes in E'...', copied as it stands.
            const char *q = stringEnd(kept, p, end);
            appendText(&out, p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        if (*p == '"') {
            p = copyQuotedName(&out, kept, p, end, &changed);
            continue;
        }
        out.Append(*p++);
    }
    const char *written = changed ? out.Text() : nullptr;
    *text = written ? strdup(written) : nullptr;
    return changed && !*text ? ERR_MEMORY_ALLOCATION : 0;
}

int translateEscapes(SText *out, const char *text, SqlText *st)
{
    if (st) {
        st->markerCount = 0;
        st->flags = 0;
        st->cleared = 0;
        st->verb = SQLV_NONE;
        free(st->nullTests);
        st->nullTests = nullptr;
    }
    Xlate x;
    int rc = translateRange(out, text ? text : "", text ? strlen(text) : 0, st, &x);
    if (!st)
        return rc;
    st->markerCount = static_cast<uint16_t>(x.counter);
    if (!x.nullTests.empty()) {
        st->nullTests = static_cast<uint8_t *>(calloc(st->markerCount, 1));
        if (!st->nullTests)
            return ERR_MEMORY_ALLOCATION;
        for (unsigned m : x.nullTests)
            if (m >= 1 && m <= st->markerCount)
                st->nullTests[m - 1] = 1;
    }
    return rc;
}

void drvFreeSQLText(SqlText *st)
{
    if (!st)
        return;
    free(st->kept);
    free(st->translated);
    free(st->nullTests);
    *st = SqlText{};
}

namespace {
// Whether the translation of a text is the text itself: it holds no escape
// clause, marker, quote, comment, dollar quote, separator or control
// character (a '-', '/' or '$' alone is taken for the start of one).
bool translatesToItself(const char *p)
{
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '{' || c == '}' || c == '?' || c == ';' || c == '\'' || c == '"' || c == '-' ||
            c == '/' || c == '$')
            return false;
    }
    return true;
}
}  // namespace

int prepareSQLText(SqlText *st, const char *sql)
{
    drvFreeSQLText(st);
    const char *start = STR_SkipBlanks(sql ? sql : "");
    st->kept = strdup(start);
    if (st->kept && translatesToItself(st->kept)) {
        st->translated = strdup(st->kept);
        if (!st->translated)
            return ERR_MEMORY_ALLOCATION;
        st->verb = verbOf(st->kept);
        st->schema = st->verb == SQLV_OTHER ? schemaOf(st->kept) : uint8_t{SQLS_UNKNOWN};
        return 0;
    }
    SText out;
    int rc = translateEscapes(&out, st->kept ? st->kept : "", st);
    const char *translated = out.Text();
    st->translated = translated ? strdup(translated) : nullptr;
    if (!st->kept || !st->translated || rc == ERR_MEMORY_ALLOCATION)
        return ERR_MEMORY_ALLOCATION;
    if (rc != 0)
        return rc;
    st->verb = verbOf(st->kept);
    st->schema = st->verb == SQLV_OTHER ? schemaOf(st->kept) : uint8_t{SQLS_UNKNOWN};
    blankNullFunctions(st->kept);
    return 0;
}

int DRV_NativeSql(int conn, const char *sql, char *buf, int32_t len, int32_t *outLen)
{
    if (outLen)
        *outLen = 0;
    DrvCall<DrvConn> op(conn);
    if (int rc = op.enter())
        return rc;
    DrvConn *c = op.get();
    char *native = nullptr;
    int rc = jc_Connection_nativeSQL(c, c->connection, sql ? sql : "", &native);
    if (rc != 0)
        return rc;
    rc = TXT_Put(native, TXT_Out('K', TC_BYTES, buf, len, outLen));
    free(native);
    return rc;
}
