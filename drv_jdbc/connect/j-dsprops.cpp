// Data-source properties through the JDBC driver's property table.
#include "drv_jdbc/connect/j-dsprops.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-errors.h"
#include "util/log.h"

#define SRC LOG_SOURCE

namespace {

const char kTableClass[] = "org/postgresql/PGProperty";
const char kSetSig[] = "(Lorg/postgresql/PGProperty;Ljava/lang/String;)V";

// Properties the data sources set through setters of their own, which the
// table names otherwise (PGHOST ...): candidates for the nearest name too.
const char *const kSetterProperties[] = {"serverName", "portNumber", "databaseName", "user", "password", "url"};

// The text of a Java String; "" for null or a failure.
std::string textOf(DrvConn *c, jstring s)
{
    char *t = s ? jc_DupString(c->env, s, c->stringMode) : nullptr;
    std::string out = t ? t : "";
    free(t);
    return out;
}

// Posts the 08001 text on the chain; ERR_UNABLE_TO_CONNECT.
int refuse(DrvConn *c, const std::string &text)
{
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", text.c_str());
    errPostMsg(&c->errors, text.c_str(), ERR_UNABLE_TO_CONNECT);
    return ERR_UNABLE_TO_CONNECT;
}

// The unknown property's diagnostic, with the known name nearest to it
// (at most two letters apart) as a suggestion.
int refuseUnknown(DrvConn *c, const char *name, const std::vector<std::string> &known)
{
    std::string nearest;
    int best = 3;
    for (const std::string &k : known) {
        int d = jc_NameDistance(name, k.c_str());
        if (d < best && d < static_cast<int>(k.size())) {
            best = d;
            nearest = k;
        }
    }
    std::string text = std::string("Unable to connect to data source: the JDBC driver has no data-source property ") +
                       (*name ? name : "\"\"");
    if (!nearest.empty())
        text += "; did you mean " + nearest + "?";
    return refuse(c, text);
}

// The table's entries: each PGProperty and its name.
struct Table {
    JNIEnv *env;
    jclass cls = nullptr;
    jmethodID getName = nullptr;
    jmethodID getChoices = nullptr;
    jobjectArray all = nullptr;
    explicit Table(JNIEnv *e) : env(e) {}
    ~Table()
    {
        jc_DeleteLocal(env, all);
        jc_DeleteLocal(env, cls);
    }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // Loads the table through the connection's class loader; false (no
    // exception left) when the JDBC driver has none.
    bool Load(DrvConn *c)
    {
        cls = jc_ClassLoader_loadClass(c, c->classLoader, kTableClass);
        jmethodID values = cls ? env->GetStaticMethodID(cls, "values", "()[Lorg/postgresql/PGProperty;") : nullptr;
        getName = values ? env->GetMethodID(cls, "getName", "()Ljava/lang/String;") : nullptr;
        getChoices = getName ? env->GetMethodID(cls, "getChoices", "()[Ljava/lang/String;") : nullptr;
        if (getChoices)
            all = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, values));
        if (!all || env->ExceptionCheck()) {
            jc_ClearException(env);
            return false;
        }
        return true;
    }
    // The entry named `name` in any case (a local reference; NULL when none),
    // every name seen going to *names.
    jobject Find(DrvConn *c, const char *name, std::vector<std::string> *names)
    {
        const jsize n = env->GetArrayLength(all);
        for (jsize i = 0; i < n; ++i) {
            JLocal<jobject> entry(env, env->GetObjectArrayElement(all, i));
            JLocal<jstring> s(env, entry.get() ? static_cast<jstring>(env->CallObjectMethod(entry, getName)) : nullptr);
            if (env->ExceptionCheck()) {
                jc_ClearException(env);
                continue;
            }
            std::string entryName = textOf(c, s);
            if (strcasecmp(entryName.c_str(), name) == 0)
                return entry.release();
            names->push_back(entryName);
        }
        return nullptr;
    }
};

// The value in the spelling of the entry's choice it matches in any case
// (the value itself when the entry takes any); false with *choices listing
// them ("a, b or c") when it matches none.
bool chosenValue(DrvConn *c, const Table &t, jobject entry, const char *value, std::string *out,
                 std::string *choices)
{
    JNIEnv *env = c->env;
    *out = value;
    JLocal<jobjectArray> list(env, static_cast<jobjectArray>(env->CallObjectMethod(entry, t.getChoices)));
    if (env->ExceptionCheck() || !list.get()) {
        jc_ClearException(env);
        return true;
    }
    const jsize n = env->GetArrayLength(list);
    for (jsize i = 0; i < n; ++i) {
        JLocal<jstring> s(env, static_cast<jstring>(env->GetObjectArrayElement(list, i)));
        std::string choice = textOf(c, s);
        if (strcasecmp(choice.c_str(), value) == 0) {
            *out = choice;
            return true;
        }
        const char *separator = i == 0 ? "" : (i + 1 == n ? " or " : ", ");
        *choices += separator + choice;
    }
    return n == 0;
}

} // namespace

int jc_NameDistance(const char *a, const char *b)
{
    const size_t n = strlen(a), m = strlen(b);
    std::vector<int> row(m + 1);
    for (size_t j = 0; j <= m; ++j)
        row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= m; ++j) {
            const bool same = tolower(static_cast<unsigned char>(a[i - 1])) == tolower(static_cast<unsigned char>(b[j - 1]));
            const int next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[m];
}

int drvRefuseProperty(DrvConn *c, const char *name, const char *takes, const char *value)
{
    return refuse(c, std::string("Unable to connect to data source: the data-source property ") + name + " takes " +
                         takes + ", not " + (value && *value ? value : "\"\""));
}

int jc_DataSource_setByTable(DrvConn *c, jclass dsClass, jobject ds, const char *name, const char *value)
{
    JNIEnv *env = c->env;
    std::vector<std::string> known(std::begin(kSetterProperties), std::end(kSetterProperties));
    jmethodID set = env->GetMethodID(dsClass, "setProperty", kSetSig);
    Table table(env);
    if (!set || !table.Load(c)) {
        jc_ClearException(env);
        return refuseUnknown(c, name, known);
    }
    JLocal<jobject> entry(env, table.Find(c, name, &known));
    if (!entry.get())
        return refuseUnknown(c, name, known);
    std::string chosen, choices;
    if (!chosenValue(c, table, entry, value ? value : "", &chosen, &choices))
        return drvRefuseProperty(c, name, choices.c_str(), value);
    JLocal<jstring> s(env, jc_NewString(env, chosen.c_str(), c->stringMode));
    if (!s.get()) {
        jc_ClearException(env);
        errPostMsg(&c->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
        return ERR_MEMORY_ALLOCATION;
    }
    env->CallVoidMethod(ds, set, entry.get(), s.get());
    if (env->ExceptionCheck()) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't set the property %s on the DataSource", name);
        return CheckException(env, c->stringMode, &c->errors);
    }
    return 0;
}

bool jc_SimpleQueryMode(DrvConn *c, jobject conn)
{
    JNIEnv *env = c->env;
    JLocal<jobject> mode(env);
    JLocal<jobject> value(env);
    if (!conn ||
        jc_CallObjectMethod(env, conn, nullptr, "getPreferQueryMode", "()Lorg/postgresql/jdbc/PreferQueryMode;",
                            mode.out()) != 0 ||
        !mode.get() || jc_CallObjectMethod(env, mode, nullptr, "value", "()Ljava/lang/String;", value.out()) != 0) {
        jc_ClearException(env);
        return false;
    }
    return textOf(c, static_cast<jstring>(value.get())) == "simple";
}
