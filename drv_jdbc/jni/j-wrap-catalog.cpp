// DatabaseMetaData catalog methods and the table-type list as a String array.
#include "drv_jdbc/jni/j-wrap-catalog.h"

#include <cstring>

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "drv_jdbc/jni/j-wrapctx.h"
#include "util/log.h"

namespace {

// The source name under which jc_TableTypeArray logs its errors.
constexpr const char kSrcCommon[] = "drv_jdbc/j-common";

// How a text argument becomes a Java value.
enum ArgRule : uint8_t {
    NE,  // null if empty
    NN,  // null if NULL
    EN,  // empty if NULL
};

// One text argument of a wrapper, paired with the rule that decides whether Java gets a null, an
// empty String or the text.
struct TextArg {
    const char *text;
    ArgRule rule;
};

// The most texts one wrapper passes, reached by getCrossReference. makeTexts does not check
// bounds, so every n it is given must stay at or below this.
constexpr int kMaxTexts = 6;

// The Java values of a wrapper's text arguments, released when it goes.
class JavaTexts {
public:
    explicit JavaTexts(JNIEnv *env) : env_(env) {}
    ~JavaTexts()
    {
        // Every slot goes to jc_DeleteLocal, so Strings made before a failure are released too.
        // Slots never set still hold null.
        for (jstring s : values_)
            jc_DeleteLocal(env_, s);
    }
    JavaTexts(const JavaTexts &) = delete;
    JavaTexts &operator=(const JavaTexts &) = delete;
    // A slot that makeTexts skipped is still null, so Java receives null for that argument.
    jstring operator[](int i) const { return values_[i]; }
    // makeTexts writes each value here before checking it, which puts every String under the
    // destructor's care.
    jstring *slot(int i) { return &values_[i]; }

private:
    JNIEnv *env_;
    jstring values_[kMaxTexts] = {};
};

// Examples: NE with "" gives true; NN with "" gives false, so an empty String is made; EN never
// gives true, and a NULL text under EN becomes "" in makeTexts.
bool isNullValue(const TextArg &a)
{
    switch (a.rule) {
    case NE: return !a.text || !*a.text;
    case NN: return !a.text;
    case EN: return false;
    }
    // Reached only when a rule value is none of the three; such an argument is treated as not
    // null.
    return false;
}

// Makes the Java value of every argument in order; ERR_GENERAL when a String cannot be
// made or leaves an exception pending (posted on the statement's chain).
int makeTexts(DrvStmt *s, const TextArg *args, int n, JavaTexts &out)
{
    // The statement's JNIEnv, string mode and diagnostic chain.
    JCtx x = jctx(s);
    for (int i = 0; i < n; ++i) {
        if (isNullValue(args[i]))
            continue;
        // The "" fallback only matters under EN. NE and NN with a NULL text were already skipped
        // above.
        jstring v = jc_NewString(x.env, args[i].text ? args[i].text : "", x.mode);
        *out.slot(i) = v;
        // When no String is made, any pending exception is posted to the chain, and the result is
        // ERR_GENERAL whatever CheckException answers.
        if (!v) {
            CheckException(x.env, x.mode, x.chain);
            return ERR_GENERAL;
        }
        // A String that was made but left an exception pending also counts as a failure.
        if (CheckException(x.env, x.mode, x.chain) != 0)
            return ERR_GENERAL;
    }
    return 0;
}

// Calls a method answering a ResultSet; the reference is the caller's.
template <class... A>
int callResultSet(DrvStmt *s, jobject md, const char *method, const char *sig, jobject *out, A... args)
{
    JCtx x = jctx(s);
    // Starts as null so that a failed call leaves nothing real to delete.
    jobject rs = nullptr;
    // The call's outcome goes through jctxDone in the statement's context, and 0 means success.
    int rc = jctxDone(x, jc_CallObjectMethod(x.env, md, nullptr, method, sig, &rs, args...));
    // Only a successful call with a place to store the result hands the reference out. On failure,
    // or when out is NULL, the ResultSet is deleted here so it does not leak.
    if (rc == 0 && out)
        *out = rs;
    else
        jc_DeleteLocal(x.env, rs);
    return rc;
}

// The JNI type descriptor of java.lang.String, pasted into the method signatures below.
#define JSTR "Ljava/lang/String;"
constexpr const char kSig3[] = "(" JSTR JSTR JSTR ")Ljava/sql/ResultSet;";
constexpr const char kSig4[] = "(" JSTR JSTR JSTR JSTR ")Ljava/sql/ResultSet;";
constexpr const char kSigNone[] = "()Ljava/sql/ResultSet;";

// The methods of one table whose texts are catalog NE, schema NE, table EN,
// with any further arguments after them.
template <class... A>
int callOnTable(DrvStmt *s, jobject md, const char *method, const char *sig, const char *catalog,
                const char *schema, const char *table, jobject *out, A... extra)
{
    // The argument order matches the Java signature: catalog, schema, table, then any extra
    // arguments.
    const TextArg a[] = {{catalog, NE}, {schema, NE}, {table, EN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 3, t))
        return rc;
    return callResultSet(s, md, method, sig, out, t[0], t[1], t[2], extra...);
}

// The methods taking four texts, each made by its rule.
int callOnFourTexts(DrvStmt *s, jobject md, const char *method, const TextArg (&a)[4], jobject *out)
{
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 4, t))
        return rc;
    return callResultSet(s, md, method, kSig4, out, t[0], t[1], t[2], t[3]);
}

// Cuts one quote character (either kind) from each end of an item.
char *unquoteItem(char *item)
{
    // Works in place and the two ends need not match, so "'VIEW\"" gives VIEW. A lone "'" gives
    // "", and a quote inside the item is kept.
    if (*item == '\'' || *item == '"')
        ++item;
    size_t n = strlen(item);
    if (n > 0 && (item[n - 1] == '\'' || item[n - 1] == '"'))
        item[n - 1] = '\0';
    return item;
}

} // namespace

int jc_TableTypeArray(DrvStmt *s, char *list, jobjectArray *out)
{
    *out = nullptr;
    JCtx x = jctx(s);
    // Items are the commas plus one, so "TABLE,VIEW" gives 2 and "A,,B" gives 3 with an empty
    // middle item. A NULL or empty list gives 0.
    int32_t items = 0;
    if (list && *list) {
        items = 1;
        for (const char *p = list; *p; ++p)
            items += *p == ',';
    }
    // The class is looked up even for an empty list, so a missing String class fails in that case
    // too.
    JLocal<jclass> cls(x.env, x.env->FindClass("java/lang/String"));
    if (!cls.get()) {
        jc_ClearException(x.env);
        LOG_Printf(LOG_LEVEL_ERROR, kSrcCommon, __LINE__, "Can't find java.lang.String");
        return ERR_GENERAL;
    }
    // An empty list succeeds with *out still null, and Java receives a null array.
    if (items == 0)
        return 0;
    // The elements start as null and are filled one per item below. If any step fails, JLocal
    // deletes the array and *out stays null.
    JLocal<jobjectArray> array(x.env, x.env->NewObjectArray(items, cls.get(), nullptr));
    if (!array.get() || CheckException(x.env, x.mode, x.chain) != 0) {
        jc_ClearException(x.env);
        LOG_Printf(LOG_LEVEL_ERROR, kSrcCommon, __LINE__, "Can't create Array of java.lang.String");
        return ERR_GENERAL;
    }
    char *item = list;
    for (int32_t i = 0; i < items; ++i) {
        // Cutting at the comma ends the current item inside the caller's buffer, so the list is
        // changed as it is read.
        char *comma = strchr(item, ',');
        if (comma)
            *comma = '\0';
        JLocal<jstring> value(x.env, jc_NewString(x.env, unquoteItem(item), x.mode));
        if (!value.get()) {
            CheckException(x.env, x.mode, x.chain);
            return ERR_GENERAL;
        }
        if (CheckException(x.env, x.mode, x.chain) != 0)
            return ERR_GENERAL;
        // A failure here returns CheckException's own number rather than ERR_GENERAL.
        x.env->SetObjectArrayElement(array.get(), i, value.get());
        if (int rc = CheckException(x.env, x.mode, x.chain))
            return rc;
        // After the last item without a comma, this points at the terminator. "A," reaches it as
        // the second item and yields an empty String.
        item = comma ? comma + 1 : item + strlen(item);
    }
    *out = array.release();
    return 0;
}

int jc_DatabaseMetaData_getTables(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                  const char *table, char *types, jobject *out)
{
    const TextArg a[] = {{catalog, NE}, {schema, NN}, {table, NN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 3, t))
        return rc;
    // jc_TableTypeArray takes a writable buffer, so a NULL list is passed as this empty one and
    // produces a null array.
    char empty[1] = {'\0'};
    jobjectArray array = nullptr;
    if (int rc = jc_TableTypeArray(s, types ? types : empty, &array))
        return rc;
    // The array is released when this function returns, after the Java call has used it.
    JLocal<jobjectArray> held(s->env, array);
    return callResultSet(s, md, "getTables", "(" JSTR JSTR JSTR "[" JSTR ")Ljava/sql/ResultSet;", out, t[0],
                         t[1], t[2], held.get());
}

int jc_DatabaseMetaData_getColumns(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                   const char *table, const char *column, jobject *out)
{
    // Unlike getPrimaryKeys, the schema here is EN: a NULL schema reaches Java as "", not null.
    return callOnFourTexts(s, md, "getColumns", {{catalog, NE}, {schema, EN}, {table, EN}, {column, EN}}, out);
}

int jc_CatalogColumns_columns(DrvStmt *s, jobject kept, const char *schema, const char *table, const char *column,
                              jobject *out)
{
    const TextArg a[] = {{schema, EN}, {table, EN}, {column, EN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 3, t))
        return rc;
    // Called on the kept object, not on DatabaseMetaData, so there is no catalog argument.
    return callResultSet(s, kept, "columns", kSig3, out, t[0], t[1], t[2]);
}

int jc_CatalogColumns_primaryKeys(DrvStmt *s, jobject kept, const char *schema, const char *table, jobject *out)
{
    const TextArg a[] = {{schema, NE}, {table, EN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 2, t))
        return rc;
    return callResultSet(s, kept, "primaryKeys", "(" JSTR JSTR ")Ljava/sql/ResultSet;", out, t[0], t[1]);
}

int jc_CatalogColumns_tables(DrvStmt *s, jobject kept, const char *schema, const char *table, char *types,
                             jobject *out)
{
    const TextArg a[] = {{schema, NN}, {table, NN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 2, t))
        return rc;
    char empty[1] = {'\0'};
    jobjectArray array = nullptr;
    if (int rc = jc_TableTypeArray(s, types ? types : empty, &array))
        return rc;
    JLocal<jobjectArray> held(s->env, array);
    return callResultSet(s, kept, "tables", "(" JSTR JSTR "[" JSTR ")Ljava/sql/ResultSet;", out, t[0], t[1],
                         held.get());
}

int jc_CatalogColumns_indexInfo(DrvStmt *s, jobject kept, const char *schema, const char *table, uint8_t unique,
                                jobject *out)
{
    const TextArg a[] = {{schema, NE}, {table, EN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 2, t))
        return rc;
    // The uint8_t is passed unchanged as jboolean for the Z in the signature.
    return callResultSet(s, kept, "indexInfo", "(" JSTR JSTR "Z)Ljava/sql/ResultSet;", out, t[0], t[1],
                         static_cast<jboolean>(unique));
}

int jc_DatabaseMetaData_getProcedureColumns(DrvStmt *s, jobject md, const char *catalog,
                                            const char *schema, const char *procedure,
                                            const char *column, jobject *out)
{
    return callOnFourTexts(s, md, "getProcedureColumns",
                           {{catalog, NE}, {schema, NE}, {procedure, EN}, {column, EN}}, out);
}

int jc_Statement_executeCatalogQuery(DrvStmt *s, jobject conn, const char *sql, jobject *out)
{
    // Makes the Java Statement and keeps it in s->run.stmt.
    if (int rc = jc_Connection_createStatementForStmt(s, conn))
        return rc;
    // The call above can return 0 and still leave no Statement; that case fails here.
    if (!s->run.stmt)
        return ERR_GENERAL;
    JCtx x = jctx(s);
    JLocal<jstring> text(x.env);
    if (int rc = jctxNewString(x, sql, x.mode, text))
        return rc;
    // The Statement belongs to s->run.stmt and is not deleted here. Only the ResultSet goes to the
    // caller.
    return callResultSet(s, s->run.stmt.get(), "executeQuery", "(" JSTR ")Ljava/sql/ResultSet;", out, text.get());
}

int jc_DatabaseMetaData_getProcedures(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                      const char *procedure, jobject *out)
{
    return callOnTable(s, md, "getProcedures", kSig3, catalog, schema, procedure, out);
}

int jc_DatabaseMetaData_getTablePrivileges(DrvStmt *s, jobject md, const char *catalog,
                                           const char *schema, const char *table, jobject *out)
{
    return callOnTable(s, md, "getTablePrivileges", kSig3, catalog, schema, table, out);
}

int jc_DatabaseMetaData_getColumnPrivileges(DrvStmt *s, jobject md, const char *catalog,
                                            const char *schema, const char *table, const char *column,
                                            jobject *out)
{
    // The table is NE here, unlike getColumns, so an empty table name reaches Java as null.
    return callOnFourTexts(s, md, "getColumnPrivileges", {{catalog, NE}, {schema, NE}, {table, NE}, {column, EN}},
                           out);
}

int jc_DatabaseMetaData_getIndexInfo(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                     const char *table, uint8_t unique, uint8_t approximate, jobject *out)
{
    // Both flags follow the three texts, in the order of the trailing ZZ.
    return callOnTable(s, md, "getIndexInfo", "(" JSTR JSTR JSTR "ZZ)Ljava/sql/ResultSet;", catalog, schema, table,
                       out, static_cast<jboolean>(unique), static_cast<jboolean>(approximate));
}

int jc_DatabaseMetaData_getPrimaryKeys(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                       const char *table, jobject *out)
{
    return callOnTable(s, md, "getPrimaryKeys", kSig3, catalog, schema, table, out);
}

int jc_DatabaseMetaData_getVersionColumns(DrvStmt *s, jobject md, const char *catalog,
                                          const char *schema, const char *table, jobject *out)
{
    return callOnTable(s, md, "getVersionColumns", kSig3, catalog, schema, table, out);
}

int jc_DatabaseMetaData_getBestRowIdentifier(DrvStmt *s, jobject md, const char *catalog,
                                             const char *schema, const char *table, int32_t scope,
                                             uint8_t nullable, jobject *out)
{
    // scope becomes the jint and nullable the jboolean, in the order of the trailing IZ.
    return callOnTable(s, md, "getBestRowIdentifier", "(" JSTR JSTR JSTR "IZ)Ljava/sql/ResultSet;", catalog, schema,
                       table, out, static_cast<jint>(scope), static_cast<jboolean>(nullable));
}

int jc_DatabaseMetaData_getImportedKeys(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                        const char *table, jobject *out)
{
    return callOnTable(s, md, "getImportedKeys", kSig3, catalog, schema, table, out);
}

int jc_DatabaseMetaData_getExportedKeys(DrvStmt *s, jobject md, const char *catalog, const char *schema,
                                        const char *table, jobject *out)
{
    return callOnTable(s, md, "getExportedKeys", kSig3, catalog, schema, table, out);
}

int jc_DatabaseMetaData_getCrossReference(DrvStmt *s, jobject md, const char *pkCatalog,
                                          const char *pkSchema, const char *pkTable, const char *fkCatalog,
                                          const char *fkSchema, const char *fkTable, jobject *out)
{
    // Six texts, exactly kMaxTexts: each side takes catalog NE, schema NE and table EN, with the
    // primary-key side first.
    const TextArg a[] = {{pkCatalog, NE}, {pkSchema, NE}, {pkTable, EN},
                         {fkCatalog, NE}, {fkSchema, NE}, {fkTable, EN}};
    JavaTexts t(s->env);
    if (int rc = makeTexts(s, a, 6, t))
        return rc;
    return callResultSet(s, md, "getCrossReference", "(" JSTR JSTR JSTR JSTR JSTR JSTR ")Ljava/sql/ResultSet;",
                         out, t[0], t[1], t[2], t[3], t[4], t[5]);
}

int jc_DatabaseMetaData_getCatalogs(DrvStmt *s, jobject md, jobject *out)
{
    // These methods take no texts, so no JavaTexts is made and the call goes straight through.
    return callResultSet(s, md, "getCatalogs", kSigNone, out);
}

int jc_DatabaseMetaData_getSchemas(DrvStmt *s, jobject md, jobject *out)
{
    return callResultSet(s, md, "getSchemas", kSigNone, out);
}

int jc_DatabaseMetaData_getTableTypes(DrvStmt *s, jobject md, jobject *out)
{
    return callResultSet(s, md, "getTableTypes", kSigNone, out);
}

int jc_DatabaseMetaData_getTypeInfo(DrvStmt *s, jobject md, jobject *out)
{
    return callResultSet(s, md, "getTypeInfo", kSigNone, out);
}
