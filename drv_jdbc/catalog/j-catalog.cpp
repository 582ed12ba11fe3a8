// Catalog operations: one DatabaseMetaData method per ODBC catalog function
// (or the connection's kept catalog statements, which answer as it does),
// its ResultSet kept as the statement's result and described by the
// function's fixed ODBC layout.
#include "drv_jdbc/catalog/j-catalog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sql.h>

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-ownread.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap-catalog.h"
#include "drv_jdbc/jni/j-wrap-dbmd.h"
#include "drv_jdbc/jni/j-wrap-ps.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/catalog_args.h"
#include "util/strutil.h"

namespace {

// What every operation does around its Java call; `call` answers the
// ResultSet as a local reference or an error number.  Arguments that name no
// object skip the call: the result has its layout and no rows.
// Whether a catalog result has no rows: the JDBC driver reads the rows of
// its catalog results when it runs them, so this costs no round trip.  False
// when it cannot tell.
bool matchesNothing(DrvStmt *s, jobject rs)
{
    uint8_t before = 1;
    if (jc_CallBooleanMethod(s->env, rs, nullptr, "isBeforeFirst", "()Z", &before) != 0) {
        jc_ClearException(s->env);
        return false;
    }
    return before == 0;
}

// Lowers the ASCII capitals of the texts the arguments allow to fold;
// whether any text changed.
bool foldNames(CatalogArgs *a)
{
    bool changed = false;
    for (int i = 0; i < CA_TEXTS; ++i) {
        if (!(a->options & CatalogFoldBit(i)) || !a->text[i])
            continue;
        for (char *p = a->text[i]; *p; ++p) {
            if (*p >= 'A' && *p <= 'Z') {
                *p = static_cast<char>(*p - 'A' + 'a');
                changed = true;
            }
        }
    }
    return changed;
}

// The Java call of an operation, run once more with its names in lower case
// when they matched nothing as given (the server's own names are in lower
// case unless they were quoted when made); never when they matched.
template <class Call>
int callFolding(DrvStmt *s, Call &call, CatalogArgs *args, jobject *rs)
{
    if (int rc = call(s, s->conn->metaData, rs))
        return rc;
    if (!*rs || !args || !(args->options & CA_FOLD_MASK) || !matchesNothing(s, *rs) || !foldNames(args))
        return 0;
    jc_ResultSet_close(s, *rs);
    errClear(&s->errors);
    jc_DeleteLocal(s->env, *rs);
    *rs = nullptr;
    resetStmt(s);
    return call(s, s->conn->metaData, rs);
}

template <class Call>
int runCatalog(int stmt, int32_t kind, Call call, CatalogArgs *args = nullptr)
{
    DrvCall<DrvStmt> op(stmt);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    resetCatalogStmt(s);
    if (int rc = op.pushFrame())
        return rc;
    jobject rs = nullptr;
    if (!args || !(args->options & CA_NO_ROWS)) {
        OwnReadScope read(s->conn);
        if (int rc = callFolding(s, call, args, &rs))
            return rc;
    }
    int rc = 0;
    if (rs) {
        s->flags &= ~DS_RESULT_CLOSED;
        if (!s->result.set.Set(s->env, rs))
            rc = ERR_MEMORY_ALLOCATION;
        jc_DeleteLocal(s->env, rs);
    }
    if (rc == 0)
        rc = describeCatalogResult(s, kind);
    if (rc != 0)
        resetStmt(s);
    return rc;
}

// A copy of a name with '_', '%' and the escape character escaped, so that
// a search-pattern parameter matches the name only.  NULL stays NULL.
struct EscapedName {
    char *text = nullptr;
    ~EscapedName() { free(text); }
};

bool escapeName(const char *name, const char *escape, EscapedName &out)
{
    if (!name || !*escape)
        return true;
    const size_t esc = strlen(escape);
    size_t n = 0;
    for (const char *p = name; *p; ++p)
        n += (*p == '_' || *p == '%' || strncmp(p, escape, esc) == 0) ? esc + 1 : 1;
    out.text = static_cast<char *>(malloc(n + 1));
    if (!out.text)
        return false;
    char *w = out.text;
    for (const char *p = name; *p; ++p) {
        if (*p == '_' || *p == '%' || strncmp(p, escape, esc) == 0) {
            memcpy(w, escape, esc);
            w += esc;
        }
        *w++ = *p;
    }
    *w = '\0';
    return true;
}

// The texts the pattern parameters get: each text as given, or escaped when
// the arguments are identifiers.  0, or ERR_MEMORY_ALLOCATION when out of memory.
struct PatternArgs {
    const char *text[CA_TEXTS] = {};
    EscapedName escaped[CA_TEXTS];
};

int patternArgs(DrvStmt *s, const CatalogArgs *a, uint8_t patternMask, PatternArgs &out)
{
    for (int i = 0; i < CA_TEXTS; ++i)
        out.text[i] = a->text[i];
    if (!(a->options & CA_IDENTIFIERS) || s->conn->options.noSearchEscape)
        return 0;
    char escape[8] = "";
    if (jc_DatabaseMetaData_callString(s->conn, s->conn->metaData, "getSearchStringEscape", escape,
                                       sizeof escape) != 0)
        errClear(&s->conn->errors);
    for (int i = 0; i < CA_TEXTS; ++i) {
        if (!(patternMask & (1u << i)))
            continue;
        if (!escapeName(a->text[i], escape, out.escaped[i]))
            return ERR_MEMORY_ALLOCATION;
        if (out.escaped[i].text)
            out.text[i] = out.escaped[i].text;
    }
    return 0;
}

// runCatalog for a function whose pattern texts (bits of `patterns`) are
// escaped under identifiers: `call` gets the texts its parameters take.  ERR_INVALID_ARGUMENT
// without arguments, ERR_MEMORY_ALLOCATION when out of memory.
template <class Call>
int runPatternCatalog(int stmt, int32_t kind, CatalogArgs *a, uint8_t patterns, Call call)
{
    if (!a)
        return ERR_INVALID_ARGUMENT;
    return runCatalog(stmt, kind, [a, patterns, &call](DrvStmt *s, jobject md, jobject *rs) {
        PatternArgs p;
        if (int rc = patternArgs(s, a, patterns, p))
            return rc;
        return call(s, md, p.text, rs);
    }, a);
}

constexpr uint8_t bit(int i) { return static_cast<uint8_t>(1u << i); }

bool isGiven(const char *t) { return t && *t; }
bool isLonePercent(const char *t) { return t && t[0] == '%' && t[1] == '\0'; }

} // namespace

int resetCatalogStmt(DrvStmt *s)
{
    resetStmt(s);
    return 0;
}

int describeCatalogResult(DrvStmt *s, int32_t kind)
{
    int32_t columns = 0;
    if (s->result.set) {
        jobject md = nullptr;
        if (jc_ResultSet_getMetaData(s, s->result.set, &md) == 0 && md) {
            s->result.metaData.Set(s->env, md);
            jc_DeleteLocal(s->env, md);
            if (!s->result.metaData || jc_ResultSetMetaData_getColumnCount(s, s->result.metaData, &columns) != 0)
                columns = 0;
        }
        errClear(&s->errors);
    }
    int rc = kind >= CAT_TYPE_INFO && kind <= CAT_COLUMN_PRIVILEGES ? drvCatalogLayout(s, kind, columns)
                                                                    : describeResultCols(s, 'E');
    if (rc != 0)
        return rc;
    s->catalog.kind = kind;
    s->catalog.source = columns;
    if (s->param.count == 0)
        s->flags &= static_cast<uint32_t>(~DS_PARAMS_CHANGED);
    s->flags |= DS_PREPARED | DS_PENDING | DS_HAS_RESULTSET;
    return 0;
}

TablesArgsClass classifyTablesArgs(const CatalogArgs *a)
{
    TablesArgsClass c{};
    for (int i = 0; i < 4; ++i) {
        if (isGiven(a->text[i]))
            c.given |= bit(i);
        if (isLonePercent(a->text[i]))
            c.lonePercent |= bit(i);
    }
    const uint8_t cat = bit(CA_CATALOG), sch = bit(CA_SCHEMA), tab = bit(CA_OBJECT), typ = bit(CA_FOURTH);
    if ((c.lonePercent & cat) && (c.given & (sch | tab)))
        c.lonePercent = 0;
    if ((c.lonePercent & sch) && (c.given & (cat | tab)))
        c.lonePercent = 0;
    if ((c.lonePercent & typ) && (c.given & (cat | sch | tab)))
        c.lonePercent = 0;
    return c;
}

namespace {

// The connection's kept catalog statements (a CatalogColumns), made at its
// first catalog call that uses them; NULL where the JDBC driver's
// DatabaseMetaData serves them (a connection of another make, an older
// server, a class that could not be had).
jobject keptCatalog(DrvStmt *s)
{
    DrvConn *c = s->conn;
    if (c->catalogColumns || c->catalogColumnsAsked)
        return c->catalogColumns.get();
    c->catalogColumnsAsked = 1;
    const CatalogColumnsRefs *r = jc_CatalogColumns(s->env);
    if (!r || !c->connection)
        return nullptr;
    JLocal<jobject> kept(s->env, s->env->CallStaticObjectMethod(r->cls, r->open, c->connection.get()));
    if (s->env->ExceptionCheck() || !kept.get() || !c->catalogColumns.Set(s->env, kept.get()))
        jc_ClearException(s->env);
    return c->catalogColumns.get();
}

}  // namespace

int DRV_DDTables(int stmt, CatalogArgs *a)
{
    if (!a)
        return ERR_INVALID_ARGUMENT;
    return runCatalog(stmt, CAT_TABLES, [a](DrvStmt *s, jobject md, jobject *rs) {
        const TablesArgsClass c = classifyTablesArgs(a);
        if (char *types = a->text[CA_FOURTH]; isGiven(types))
            for (char *p = types; *p; ++p)
                *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        if (c.lonePercent & bit(CA_CATALOG)) {
            s->catalog.jdbcColumns = 1;
            return jc_DatabaseMetaData_getCatalogs(s, md, rs);
        }
        if (c.lonePercent & bit(CA_SCHEMA)) {
            s->catalog.redirectCol = 1;
            return jc_DatabaseMetaData_getSchemas(s, md, rs);
        }
        if (c.lonePercent & bit(CA_FOURTH)) {
            s->catalog.redirectCol = 3;
            return jc_DatabaseMetaData_getTableTypes(s, md, rs);
        }
        PatternArgs p;
        if (int rc = patternArgs(s, a, bit(CA_SCHEMA) | bit(CA_OBJECT), p))
            return rc;
        if (jobject kept = keptCatalog(s)) {
            // The list is split in place: the JDBC driver's getTables may
            // need it whole after.
            std::string types = a->text[CA_FOURTH] ? a->text[CA_FOURTH] : "";
            int rc = jc_CatalogColumns_tables(s, kept, p.text[1], p.text[2], &types[0], rs);
            if (rc != 0 || *rs)
                return rc;
        }
        return jc_DatabaseMetaData_getTables(s, md, p.text[0], p.text[1], p.text[2], a->text[CA_FOURTH], rs);
    }, a);
}

int DRV_DDColumns(int stmt, CatalogArgs *a)
{
    return runPatternCatalog(stmt, CAT_COLUMNS, a, bit(1) | bit(2) | bit(3),
                             [](DrvStmt *s, jobject md, const char *const *t, jobject *rs) {
                                 // The catalog argument names nothing on this
                                 // server: getColumns ignores it too.
                                 if (jobject kept = keptCatalog(s))
                                     return jc_CatalogColumns_columns(s, kept, t[1], t[2], t[3], rs);
                                 return jc_DatabaseMetaData_getColumns(s, md, t[0], t[1], t[2], t[3], rs);
                             });
}

int DRV_DDProcedureColumns(int stmt, CatalogArgs *a)
{
    return runPatternCatalog(stmt, CAT_PROCEDURE_COLUMNS, a, bit(1) | bit(2) | bit(3),
                             [](DrvStmt *s, jobject md, const char *const *t, jobject *rs) {
                                 s->catalog.jdbcColumns = 13;
                                 return jc_DatabaseMetaData_getProcedureColumns(s, md, t[0], t[1], t[2], t[3], rs);
                             });
}

namespace {

// A text as an escaped string literal, E'...', whatever the server's
// standard_conforming_strings says.
void appendLiteral(std::string &out, const char *text)
{
    out += "E'";
    for (const char *c = text; *c; ++c) {
        if (*c == '\\' || *c == '\'')
            out += *c;
        out += *c;
    }
    out += '\'';
}

// The routines {call} calls, in SQLProcedures' layout: functions
// (PROCEDURE_TYPE SQL_PT_FUNCTION) and procedures (SQL_PT_PROCEDURE), not
// aggregates or window functions.  The JDBC driver's getProcedures lists
// the procedures alone (and calls them functions); this query keeps its
// patterns, its privilege rule and its order.  Servers before 11 know no
// procedures.
std::string routinesQuery(const char *schema, const char *name, int32_t serverMajor, bool executableOnly)
{
    const bool kinds = serverMajor >= 11;
    std::string q = "SELECT NULL::text AS PROCEDURE_CAT, n.nspname AS PROCEDURE_SCHEM, p.proname AS PROCEDURE_NAME,"
                    " NULL::int2 AS NUM_INPUT_PARAMS, NULL::int2 AS NUM_OUTPUT_PARAMS, NULL::int2 AS NUM_RESULT_SETS,"
                    " d.description AS REMARKS, ";
    q += kinds ? "CASE p.prokind WHEN 'p' THEN 1 ELSE 2 END::int2" : "2::int2";
    q += " AS PROCEDURE_TYPE FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace"
         " LEFT JOIN pg_catalog.pg_description d ON d.objoid = p.oid"
         " AND d.classoid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objsubid = 0 WHERE ";
    q += kinds ? "p.prokind IN ('f', 'p')" : "NOT p.proisagg AND NOT p.proiswindow";
    if (schema && *schema) {
        q += " AND n.nspname LIKE ";
        appendLiteral(q, schema);
    }
    if (name && *name) {
        q += " AND p.proname LIKE ";
        appendLiteral(q, name);
    }
    if (executableOnly)
        q += " AND pg_catalog.has_function_privilege(p.oid, 'EXECUTE')";
    q += " ORDER BY PROCEDURE_SCHEM, PROCEDURE_NAME, p.oid::text";
    return q;
}

} // namespace

int DRV_DDProcedures(int stmt, CatalogArgs *a)
{
    return runPatternCatalog(stmt, CAT_PROCEDURES, a, bit(1) | bit(2),
                             [](DrvStmt *s, jobject md, const char *const *t, jobject *rs) {
                                 DrvConn *c = s->conn;
                                 // The server's version and the JDBC driver's
                                 // hideUnprivilegedObjects; a driver that
                                 // answers neither gets the newest query.
                                 int32_t major = 0;
                                 if (jc_CallIntMethod(s->env, md, nullptr, "getDatabaseMajorVersion", "()I", &major) !=
                                     0) {
                                     jc_ClearException(s->env);
                                     major = 11;
                                 }
                                 uint8_t hide = 0;
                                 if (jc_CallBooleanMethod(s->env, c->connection, nullptr, "getHideUnprivilegedObjects",
                                                          "()Z", &hide) != 0) {
                                     jc_ClearException(s->env);
                                     hide = 0;
                                 }
                                 const std::string q = routinesQuery(t[1], t[2], major, hide != 0);
                                 return jc_Statement_executeCatalogQuery(s, c->connection, q.c_str(), rs);
                             });
}

int DRV_DDTablePrivileges(int stmt, CatalogArgs *a)
{
    return runPatternCatalog(stmt, CAT_TABLE_PRIVILEGES, a, bit(1) | bit(2),
                             [](DrvStmt *s, jobject md, const char *const *t, jobject *rs) {
                                 return jc_DatabaseMetaData_getTablePrivileges(s, md, t[0], t[1], t[2], rs);
                             });
}

int DRV_DDColumnPrivileges(int stmt, CatalogArgs *a)
{
    return runPatternCatalog(stmt, CAT_COLUMN_PRIVILEGES, a, bit(3),
                             [](DrvStmt *s, jobject md, const char *const *t, jobject *rs) {
                                 return jc_DatabaseMetaData_getColumnPrivileges(s, md, t[0], t[1], t[2], t[3], rs);
                             });
}

int DRV_DDStatistics(int stmt, CatalogArgs *a)
{
    if (!a)
        return ERR_INVALID_ARGUMENT;
    return runCatalog(
        stmt, CAT_STATISTICS, [a](DrvStmt *s, jobject md, jobject *rs) {
            // The catalog argument names nothing on this server, nor does the
            // JDBC driver's getIndexInfo read its last flag.
            if (jobject kept = keptCatalog(s)) {
                int rc = jc_CatalogColumns_indexInfo(s, kept, a->text[1], a->text[2], a->flags[0] == 0, rs);
                if (rc != 0 || *rs)
                    return rc;
            }
            return jc_DatabaseMetaData_getIndexInfo(s, md, a->text[0], a->text[1], a->text[2], a->flags[0] == 0,
                                                    a->flags[1] == 0, rs);
        },
        a);
}

int DRV_DDPrimaryKeys(int stmt, CatalogArgs *a)
{
    if (!a)
        return ERR_INVALID_ARGUMENT;
    return runCatalog(
        stmt, CAT_PRIMARY_KEYS, [a](DrvStmt *s, jobject md, jobject *rs) {
            if (jobject kept = keptCatalog(s)) {
                int rc = jc_CatalogColumns_primaryKeys(s, kept, a->text[1], a->text[2], rs);
                if (rc != 0 || *rs)
                    return rc;
            }
            return jc_DatabaseMetaData_getPrimaryKeys(s, md, a->text[0], a->text[1], a->text[2], rs);
        },
        a);
}

int DRV_DDSpecialColumns(int stmt, CatalogArgs *a)
{
    if (!a)
        return ERR_INVALID_ARGUMENT;
    return runCatalog(stmt, CAT_SPECIAL_COLUMNS, [a](DrvStmt *s, jobject md, jobject *rs) {
        if (a->flags[0] == 2)
            return jc_DatabaseMetaData_getVersionColumns(s, md, a->text[0], a->text[1], a->text[2], rs);
        return jc_DatabaseMetaData_getBestRowIdentifier(s, md, a->text[0], a->text[1], a->text[2], a->flags[1],
                                                        a->flags[2] != 0, rs);
    }, a);
}

int DRV_DDForeignKeys(int stmt, CatalogArgs *a)
{
    if (!a)
        return ERR_INVALID_ARGUMENT;
    return runCatalog(stmt, CAT_FOREIGN_KEYS, [a](DrvStmt *s, jobject md, jobject *rs) {
        const bool pk = isGiven(a->text[2]);
        const bool fk = isGiven(a->text[5]);
        if (!pk && fk)
            return jc_DatabaseMetaData_getImportedKeys(s, md, a->text[3], a->text[4], a->text[5], rs);
        if (pk && !fk)
            return jc_DatabaseMetaData_getExportedKeys(s, md, a->text[0], a->text[1], a->text[2], rs);
        return jc_DatabaseMetaData_getCrossReference(s, md, a->text[0], a->text[1], a->text[2], a->text[3],
                                                     a->text[4], a->text[5], rs);
    }, a);
}

int DRV_DDGetTypeInfo(int stmt, const CursorOptions *, int16_t sqlType)
{
    return runCatalog(stmt, CAT_TYPE_INFO, [sqlType](DrvStmt *s, jobject md, jobject *rs) {
        int rc = jc_DatabaseMetaData_getTypeInfo(s, md, rs);
        if (rc == 0) {
            s->catalog.typeFilter = sqlType == 91 ? 9 : sqlType == 92 ? 10
                                                    : sqlType == 93   ? 11
                                                                      : sqlType;
            s->catalog.jdbcColumns = 18;
        }
        return rc;
    });
}

int drvAggregateLookup(int stmt, const char *names)
{
    // Each name as the server knows it (a quoted one without its quotes, an
    // unquoted one folded to lower case), written as an escaped literal.
    std::string list;
    for (const char *written = names; written && *written; written += strlen(written) + 1) {
        char *name = STR_IdentNormal(written, SQL_NTS, '"', 0, STR_CASE_LOWER, 0);
        if (!name)
            return ERR_MEMORY_ALLOCATION;
        if (!list.empty())
            list += ", ";
        appendLiteral(list, name);
        free(name);
    }
    if (list.empty())
        list = "NULL";
    const std::string sql = "SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_aggregate a ON a.aggfnoid = p.oid "
                            "WHERE p.proname IN (" + list + ") AND pg_catalog.pg_function_is_visible(p.oid) LIMIT 1";
    return DRV_ExecDirect(stmt, nullptr, sql.c_str(), nullptr, 0, nullptr);
}
