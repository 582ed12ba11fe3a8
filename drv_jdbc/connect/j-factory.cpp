// JDBC connection factory: Driver and data-source connections, property
// lists and reflective setters.
#include "drv_jdbc/connect/j-factory.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/vm/j-classpath.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/connect/j-connfail.h"
#include "drv_jdbc/connect/j-dsprops.h"
#include "drv_jdbc/connect/j-login.h"
#include "util/connstr.h"
#include "platform/locks.h"
#include "util/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <unordered_map>

#define SRC LOG_SOURCE

namespace {
const char kGetConnectionSig[] = "(Ljava/lang/String;Ljava/lang/String;)Ljava/sql/Connection;";

char *dupRange(const char *p, size_t n)
{
    char *s = static_cast<char *>(malloc(n + 1));
    if (s) {
        memcpy(s, p, n);
        s[n] = '\0';
    }
    return s;
}

// The whole number a setter's text holds: white space around it and a sign
// allowed, no text or an empty one 0; false for any other text and for a
// number beyond an int, which would otherwise set something the text does
// not say.
bool intValue(const char *v, jint *out)
{
    *out = 0;
    while (v && isspace(static_cast<unsigned char>(*v)))
        ++v;
    if (!v || !*v)
        return true;
    bool neg = false;
    if (*v == '+' || *v == '-')
        neg = *v++ == '-';
    if (!isdigit(static_cast<unsigned char>(*v)))
        return false;
    int64_t n = 0;
    while (isdigit(static_cast<unsigned char>(*v))) {
        n = n * 10 + (*v++ - '0');
        if (n > static_cast<int64_t>(INT32_MAX) + 1)
            return false;
    }
    while (isspace(static_cast<unsigned char>(*v)))
        ++v;
    if (*v || (!neg && n > INT32_MAX))
        return false;
    *out = static_cast<jint>(neg ? -n : n);
    return true;
}

// The truth of a setter's text: true for a text beginning with '1', 'T', 't'
// or 'Y'; false for none, an empty one and 0, f, false, n, no, off in any
// case; any other text is none of them.
bool boolValue(const char *v, jboolean *out)
{
    if (v && (*v == '1' || *v == 'T' || *v == 't' || *v == 'Y')) {
        *out = JNI_TRUE;
        return true;
    }
    static const char *const kFalse[] = {"", "0", "f", "false", "n", "no", "off"};
    for (const char *f : kFalse)
        if (!v || strcasecmp(v, f) == 0) {
            *out = JNI_FALSE;
            return true;
        }
    return false;
}

// Loads a class through the connection's loader; NULL after posting the
// loading failure (if any) on the chain, in front of it what the class path
// was made of when the class is not on it.
jclass loadReported(DrvConn *c, const char *name)
{
    jclass cls = jc_ClassLoader_loadClass(c, c->classLoader, name);
    const bool notOnPath = !cls && drvClassNotFoundPending(c->env);
    if (CheckException(c->env, c->stringMode, &c->errors) != 0) {
        jc_DeleteLocal(c->env, cls);
        if (notOnPath)
            drvPostClassPathReport(&c->errors, name);
        return nullptr;
    }
    return cls;
}

// A Java String of an optional text in the connection's mode; false when it
// cannot be made (the cause posted on the chain).
bool optString(DrvConn *c, const char *text, JLocal<jstring> &out)
{
    if (!text)
        return true;
    out.reset(jc_NewString(c->env, text, c->stringMode));
    if (!out.get() || CheckException(c->env, c->stringMode, &c->errors) != 0) {
        jc_ClearException(c->env);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Memory allocation failure");
        return false;
    }
    return true;
}

// Creates an object of cls with its no-argument constructor into out; 0, or
// ERR_GENERAL with the Java exception posted and noCtor or noObject logged.
int newReported(DrvConn *c, jclass cls, const char *noCtor, const char *noObject, JLocal<jobject> &out)
{
    JNIEnv *env = c->env;
    jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
    if (!ctor) {
        CheckException(env, c->stringMode, &c->errors);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", noCtor);
        return ERR_GENERAL;
    }
    out.reset(env->NewObject(cls, ctor));
    if (!out.get() || env->ExceptionCheck()) {
        CheckException(env, c->stringMode, &c->errors);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", noObject);
        return ERR_GENERAL;
    }
    return 0;
}

// Creates the data source of a class, applies the properties: steps shared by
// the plain and the XA data-source connections.
int newDataSource(DrvConn *c, const char *dsClass, const char *props, JLocal<jclass> &cls,
                  JLocal<jobject> &ds)
{
    JNIEnv *env = c->env;
    PropertyFault fault;
    PropertySlot *list = jc_ParsePropertyList(props, &fault);
    if (!list && fault.name[0]) {
        char text[PROP_MAX_NAME + 128];
        snprintf(text, sizeof text, "Unable to connect to data source: the value of the data-source property %s %s",
                 fault.name,
                 fault.unclosed ? "begins with '{' and has no closing '}'" : "has text after its closing '}'");
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", text);
        errPostMsg(&c->errors, text, ERR_UNABLE_TO_CONNECT);
        return ERR_UNABLE_TO_CONNECT;
    }
    if (!list) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Memory allocation failure");
        errPostMsg(&c->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
        return ERR_MEMORY_ALLOCATION;
    }
    int rc = 0;
    cls.reset(loadReported(c, dsClass));
    if (!cls.get()) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find JDBC DataSource = %s", dsClass);
        rc = ERR_DRIVER_LOAD_FAILED;
    } else if (jmethodID ctor = env->GetMethodID(cls, "<init>", "()V"); !ctor) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find <init> class in DataSource");
        CheckException(env, c->stringMode, &c->errors);
        rc = ERR_GENERAL;
    } else {
        ds.reset(env->NewObject(cls, ctor));
        if (!ds.get() || env->ExceptionCheck()) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't create DataSource class");
            CheckException(env, c->stringMode, &c->errors);
            rc = ERR_GENERAL;
        } else {
            rc = jc_DataSource_setProperties(c, cls, ds, list);
        }
    }
    jc_FreePropertyList(list);
    return rc;
}
} // namespace

PropertySlot *jc_ParsePropertyList(const char *text, PropertyFault *fault)
{
    if (fault)
        *fault = PropertyFault{};
    PropertySlot *list = static_cast<PropertySlot *>(calloc(PROP_MAX_ITEMS + 1, sizeof(PropertySlot)));
    if (!list || !text)
        return list;
    const char *pos = text;
    CstrPair pair;
    for (int n = 0; n < PROP_MAX_ITEMS && CSTR_Next(&pos, &pair); ++n) {
        if (pair.form == CSTR_UNCLOSED || pair.form == CSTR_TRAILING) {
            if (fault) {
                snprintf(fault->name, sizeof fault->name, "%.*s", static_cast<int>(pair.keyLen), pair.key);
                fault->unclosed = pair.form == CSTR_UNCLOSED;
            }
            jc_FreePropertyList(list);
            return nullptr;
        }
        list[n].name = dupRange(pair.key, pair.keyLen);
        list[n].value = pair.value ? CSTR_ValueDup(pair) : nullptr;
        if (!list[n].name || (pair.value && !list[n].value)) {
            jc_FreePropertyList(list);
            return nullptr;
        }
    }
    return list;
}

void jc_FreePropertyList(PropertySlot *list)
{
    if (!list)
        return;
    for (int i = 0; i < PROP_MAX_ITEMS; ++i) {
        free(list[i].name);
        free(list[i].value);
    }
    free(list);
}

void jc_SetterName(const char *property, char *out, size_t size)
{
    snprintf(out, size, "set%.200s", property ? property : "");
    if (out[0] && out[1] && out[2] && out[3])
        out[3] = static_cast<char>(toupper(static_cast<unsigned char>(out[3])));
}

namespace {

constexpr int kNoSetter = -1;

// The forms a setter is looked for in, in order.
enum SetterForm { kFormString, kFormInt, kFormBoolean, kFormNone, kFormCount };
const char *const kSetterSigs[kFormCount] = {"(Ljava/lang/String;)V", "(I)V", "(Z)V", "()V"};

struct FoundSetter {
    int form;  // a SetterForm, or kNoSetter
    jmethodID mid;
};

// The setters found on the data-source class last used, by name: a connect
// sets the same properties as the one before, and each form looked for and
// not there costs the VM a NoSuchMethodError.  The class is held, so that
// its method IDs stay good; another class starts the cache afresh.
struct SetterCache {
    PL_CriticalSection lock;
    JGlobal<jclass> cls;
    std::unordered_map<std::string, FoundSetter> found;
};

SetterCache *&setterCacheSlot()
{
    static SetterCache *cache = new SetterCache();
    return cache;
}

SetterCache &setterCache() { return *setterCacheSlot(); }

// The first form of the setter the class has (kNoSetter when none, no
// exception left).
FoundSetter findSetter(JNIEnv *env, jclass dsClass, const char *setter)
{
    SetterCache &cache = setterCache();
    {
        PL_CsGuard guard(cache.lock);
        if (cache.cls && env->IsSameObject(cache.cls, dsClass)) {
            auto it = cache.found.find(setter);
            if (it != cache.found.end())
                return it->second;
        }
    }
    FoundSetter f{kNoSetter, nullptr};
    for (int form = 0; form < kFormCount && !f.mid; ++form) {
        if (jmethodID mid = env->GetMethodID(dsClass, setter, kSetterSigs[form]))
            f = FoundSetter{form, mid};
        env->ExceptionClear();
    }
    PL_CsGuard guard(cache.lock);
    if (!cache.cls || !env->IsSameObject(cache.cls, dsClass)) {
        cache.found.clear();
        if (!cache.cls.Set(env, dsClass))
            return f;
    }
    cache.found.emplace(setter, f);
    return f;
}

// Calls the setter of the first form the class has: String, int, boolean,
// no argument.  kNoSetter when it has none (no exception left); 0;
// ERR_GENERAL when the setter raised (posted), ERR_UNABLE_TO_CONNECT (posted)
// for a value the int or boolean form cannot take, ERR_MEMORY_ALLOCATION.
int callSetter(DrvConn *c, jclass dsClass, jobject ds, const char *name, const char *setter, const char *value)
{
    JNIEnv *env = c->env;
    const FoundSetter f = findSetter(env, dsClass, setter);
    switch (f.form) {
    case kFormString: {
        JLocal<jstring> s(env, jc_NewString(env, value ? value : "", c->stringMode));
        if (!s.get() || CheckException(env, c->stringMode, &c->errors) != 0) {
            jc_ClearException(env);
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Memory allocation failure");
            return ERR_MEMORY_ALLOCATION;
        }
        env->CallVoidMethod(ds, f.mid, s.get());
        break;
    }
    case kFormInt: {
        jint n = 0;
        if (!intValue(value, &n))
            return drvRefuseProperty(c, name, "a whole number", value);
        env->CallVoidMethod(ds, f.mid, n);
        break;
    }
    case kFormBoolean: {
        jboolean b = JNI_FALSE;
        if (!boolValue(value, &b))
            return drvRefuseProperty(c, name, "true or false", value);
        env->CallVoidMethod(ds, f.mid, b);
        break;
    }
    case kFormNone:
        env->CallVoidMethod(ds, f.mid);
        break;
    default:
        return kNoSetter;
    }
    if (env->ExceptionCheck()) {
        CheckException(env, c->stringMode, &c->errors);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't call method [%s] on DataSource ...", setter);
        return ERR_GENERAL;
    }
    return 0;
}

} // namespace

int jc_DataSource_setProperties(DrvConn *c, jclass dsClass, jobject ds, const PropertySlot *list)
{
    for (int i = 0; i < PROP_MAX_ITEMS && list[i].name; ++i) {
        char setter[PROP_MAX_NAME + 8];
        jc_SetterName(list[i].name, setter, sizeof setter);
        int rc = callSetter(c, dsClass, ds, list[i].name, setter, list[i].value);
        // No setter of those forms: the JDBC driver's own table of properties.
        if (rc == kNoSetter)
            rc = jc_DataSource_setByTable(c, dsClass, ds, list[i].name, list[i].value);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int jc_Driver_connect(DrvConn *c, jobject *outConn, const char *driverClass, const char *url,
                      const char *user, const char *password)
{
    JNIEnv *env = c->env;
    *outConn = nullptr;
    std::string clsName = driverClass ? driverClass : "";
    std::string urlText = url ? url : "";
    const char *name = jc_StripBraces(&clsName[0]);
    const char *u = jc_StripBraces(&urlText[0]);

    JLocal<jclass> propsClass(env, env->FindClass("java/util/Properties"));
    if (!propsClass.get() || CheckException(env, c->stringMode, &c->errors) != 0) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find java.util.Properties");
        return ERR_DRIVER_LOAD_FAILED;
    }
    JLocal<jobject> props(env);
    if (int rc = newReported(c, propsClass, "Can't find <init> in Properties class",
                             "Can't create Properties object", props))
        return rc;
    const char *keys[2] = {"user", "password"};
    const char *vals[2] = {user, password};
    for (int i = 0; i < 2; ++i) {
        if (!vals[i])
            continue;
        JLocal<jstring> key(env), val(env);
        if (!optString(c, keys[i], key) || !optString(c, vals[i], val))
            return ERR_MEMORY_ALLOCATION;
        JLocal<jobject> previous(env);
        if (jc_CallObjectMethod(env, props, nullptr, "setProperty",
                                "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;",
                                previous.out(), key.get(), val.get()) != 0) {
            CheckException(env, c->stringMode, &c->errors);
            return ERR_GENERAL;
        }
    }
    JLocal<jclass> drvClass(env, loadReported(c, name));
    if (!drvClass.get()) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find JDBC Driver = %s", name);
        return ERR_DRIVER_LOAD_FAILED;
    }
    JLocal<jobject> driver(env);
    if (int rc = newReported(c, drvClass, "Can't find <init> class in JDBC Driver", "Can't create Driver class",
                             driver))
        return rc;
    JLocal<jstring> urlString(env);
    if (!optString(c, u, urlString))
        return ERR_MEMORY_ALLOCATION;
    JLocal<jobject> conn(env);
    if (jc_CallObjectMethod(env, driver, nullptr, "connect",
                            "(Ljava/lang/String;Ljava/util/Properties;)Ljava/sql/Connection;",
                            conn.out(), urlString.get(), props.get()) != 0) {
        jc_ConnectFailure(c);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't connect to DBMS...");
        return ERR_UNABLE_TO_CONNECT;
    }
    if (!conn.get()) {
        errPostMsg(&c->errors, "The JDBC driver does not accept the URL", ERR_UNABLE_TO_CONNECT);
        return ERR_UNABLE_TO_CONNECT;
    }
    *outConn = conn.release();
    return 0;
}

// The user and password as Java texts and a data source of the named class
// with its properties set: what both data-source connects start with.
static int openDataSource(DrvConn *c, const char *dsClass, const char *props, const char *user,
                          const char *password, JLocal<jstring> &u, JLocal<jstring> &p,
                          JLocal<jclass> &cls, JLocal<jobject> &ds)
{
    if (!optString(c, user, u) || !optString(c, password, p))
        return ERR_MEMORY_ALLOCATION;
    return newDataSource(c, dsClass, props, cls, ds);
}

namespace {
const char kPoolingDataSource[] = "org/postgresql/ds/PGPoolingDataSource";
const char kBaseDataSource[] = "org/postgresql/ds/common/BaseDataSource";

// Whether a Java text equals the String a no-argument getter of the object
// answers (a null answer equals nothing): 1 or 0, -1 when the getter failed
// (no exception left).
int getterEquals(JNIEnv *env, jobject obj, const char *getter, jstring text)
{
    JLocal<jobject> value(env);
    uint8_t same = 0;
    if (jc_CallObjectMethod(env, obj, nullptr, getter, "()Ljava/lang/String;", value.out()) != 0 ||
        (value.get() && jc_CallBooleanMethod(env, text, nullptr, "equals", "(Ljava/lang/Object;)Z", &same,
                                             value.get()) != 0)) {
        jc_ClearException(env);
        return -1;
    }
    return same ? 1 : 0;
}

// The JDBC driver's pooling data source serves its own user and password
// from its pool; any other user gets a connection of its base class, after
// the pool was made all the same (its properties copied through Java
// serialization, its initial connections opened).  The connect always names
// its user, so unless the properties gave the same user and password, and
// with no initial connections asked for, the pool would only be made and
// thrown away: the base class's getConnection is returned here (NULL for
// any other data source or case), for the caller to run without it.
jmethodID plainRouteOf(DrvConn *c, const char *dsClass, jobject ds, jstring user, jstring password,
                       JLocal<jclass> &base)
{
    JNIEnv *env = c->env;
    if (strcmp(dsClass, kPoolingDataSource) != 0)
        return nullptr;
    int32_t initial = -1;
    if (jc_CallIntMethod(env, ds, nullptr, "getInitialConnections", "()I", &initial) != 0 || initial != 0) {
        jc_ClearException(env);
        return nullptr;
    }
    // Its own login, or one that cannot be compared with it: its own route.
    const int sameUser = getterEquals(env, ds, "getUser", user);
    if (sameUser != 0 && (sameUser < 0 || getterEquals(env, ds, "getPassword", password) != 0))
        return nullptr;
    JLocal<jclass> cls(env, env->GetObjectClass(ds));
    base.reset(cls.get() ? env->GetSuperclass(cls) : nullptr);
    JLocal<jclass> expected(env, jc_ClassLoader_loadClass(c, c->classLoader, kBaseDataSource));
    jmethodID mid = nullptr;
    if (base.get() && expected.get() && env->IsSameObject(base, expected))
        mid = env->GetMethodID(base, "getConnection", kGetConnectionSig);
    jc_ClearException(env);
    return mid;
}

// Takes the JDBC driver's own bound of the data source's login away (its
// loginTimeout, which makes it start a thread at every connect), for the
// driver's kept threads to bound it instead.  False, the bound left as it
// was, when the data source refuses.
bool ownLoginBound(JNIEnv *env, jobject ds)
{
    if (jc_CallVoidMethod(env, ds, nullptr, "setLoginTimeout", "(I)V", 0) == 0)
        return true;
    jc_ClearException(env);
    return false;
}

} // namespace

int jc_DataSource_getConnection(DrvConn *c, jobject *outConn, const char *dsClass,
                                const char *props, const char *user, const char *password,
                                jobject *outDataSource, uint32_t loginSeconds)
{
    JNIEnv *env = c->env;
    *outConn = nullptr;
    if (outDataSource)
        *outDataSource = nullptr;
    JLocal<jstring> u(env), p(env);
    JLocal<jclass> cls(env);
    JLocal<jobject> ds(env);
    if (int rc = openDataSource(c, dsClass, props, user, password, u, p, cls, ds))
        return rc;
    JLocal<jobject> conn(env);
    JLocal<jclass> base(env);
    jmethodID plain = u.get() && p.get() ? plainRouteOf(c, dsClass, ds, u, p, base) : nullptr;
    int called = 0;
    if (plain && loginSeconds > 0 && ownLoginBound(env, ds)) {
        conn.reset(drvBoundedLogin(c, ds, base, plain, u.get(), p.get(), loginSeconds));
        called = env->ExceptionCheck() ? ERR_GENERAL : 0;
    } else if (plain) {
        conn.reset(env->CallNonvirtualObjectMethod(ds, base, plain, u.get(), p.get()));
        called = env->ExceptionCheck() ? ERR_GENERAL : 0;
    } else {
        called = jc_CallObjectMethod(env, ds, cls, "getConnection", kGetConnectionSig, conn.out(), u.get(), p.get());
    }
    if (called != 0) {
        jc_ConnectFailure(c);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't connect to DBMS...");
        return ERR_UNABLE_TO_CONNECT;
    }
    if (!conn.get()) {
        errPostMsg(&c->errors, "The data source gave no connection", ERR_UNABLE_TO_CONNECT);
        return ERR_UNABLE_TO_CONNECT;
    }
    *outConn = conn.release();
    if (outDataSource)
        *outDataSource = ds.release();
    return 0;
}

int jc_DataSource_getXAConnection(DrvConn *c, jobject *outConn, const char *dsClass,
                                  const char *props, const char *user, const char *password,
                                  jobject *outXaConn, jobject *outXaResource)
{
    JNIEnv *env = c->env;
    *outConn = nullptr;
    *outXaConn = nullptr;
    *outXaResource = nullptr;
    JLocal<jstring> u(env), p(env);
    JLocal<jclass> cls(env);
    JLocal<jobject> ds(env);
    if (int rc = openDataSource(c, dsClass, props, user, password, u, p, cls, ds))
        return rc;
    JLocal<jobject> xaConn(env);
    if (jc_CallObjectMethod(env, ds, nullptr, "getXAConnection",
                            "(Ljava/lang/String;Ljava/lang/String;)Ljavax/sql/XAConnection;",
                            xaConn.out(), u.get(), p.get()) != 0 ||
        !xaConn.get()) {
        jc_ConnectFailure(c);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't connect to DBMS...");
        return ERR_UNABLE_TO_CONNECT;
    }
    JLocal<jobject> conn(env), res(env);
    if (jc_CallObjectMethod(env, xaConn, nullptr, "getConnection", "()Ljava/sql/Connection;",
                            conn.out()) != 0 ||
        jc_CallObjectMethod(env, xaConn, nullptr, "getXAResource",
                            "()Ljavax/transaction/xa/XAResource;", res.out()) != 0) {
        CheckException(env, c->stringMode, &c->errors);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't get connection ...");
        if (conn.get())
            jc_CallVoidMethod(env, conn, nullptr, "close", "()V");
        jc_CallVoidMethod(env, xaConn, nullptr, "close", "()V");
        jc_ClearException(env);
        return ERR_UNABLE_TO_CONNECT;
    }
    *outXaConn = xaConn.release();
    *outConn = conn.release();
    *outXaResource = res.release();
    return *outConn && *outXaResource ? 0 : ERR_UNABLE_TO_CONNECT;
}

int _getConnection(DrvConn *c, jobject *outConn, char *classList, char *props, const char *user,
                   const char *password, char **outXaClass, jobject *outDataSource, uint32_t loginSeconds)
{
    JNIEnv *env = c->env;
    *outConn = nullptr;
    if (outDataSource)
        *outDataSource = nullptr;
    char *list = jc_StripBraces(classList);
    char *text = jc_StripBraces(props);
    if (!list || !*list) {
        errPostMsg(&c->errors, "No JDBC driver or data-source class given", ERR_DRIVER_LOAD_FAILED);
        return ERR_DRIVER_LOAD_FAILED;
    }
    if (char *semi = strchr(list, ';')) {
        *semi = '\0';
        if (semi[1] && outXaClass)
            *outXaClass = strdup(semi + 1);
    }
    JLocal<jclass> cls(env, loadReported(c, list));
    if (!cls.get()) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find DBMS Driver = [%s]", list);
        return ERR_DRIVER_LOAD_FAILED;
    }
    struct Kind {
        const char *jniName;
        const char *missing;
    };
    static const Kind kinds[] = {
        {"java/sql/Driver", "Can't find java.sql.Driver"},
        {"javax/sql/DataSource", "Can't find javax.sql.DataSource"},
        {"javax/sql/ConnectionPoolDataSource", "Can't find javax.sql.ConnectionPoolDataSource"},
        {"javax/sql/XADataSource", "Can't find javax.sql.XADataSource"},
    };
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        JLocal<jclass> iface(env, env->FindClass(kinds[i].jniName));
        if (!iface.get() || CheckException(env, c->stringMode, &c->errors) != 0) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", kinds[i].missing);
            return ERR_DRIVER_LOAD_FAILED;
        }
        if (!env->IsAssignableFrom(cls, iface))
            continue;
        if (i == 0)
            return jc_Driver_connect(c, outConn, list, text, user, password);
        return jc_DataSource_getConnection(c, outConn, list, text, user, password, outDataSource, loginSeconds);
    }
    char msg[300];
    snprintf(msg, sizeof msg, "Class %.200s is neither a JDBC driver nor a data source", list);
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", msg);
    errPostMsg(&c->errors, msg, ERR_DRIVER_LOAD_FAILED);
    return ERR_DRIVER_LOAD_FAILED;
}

void jc_ForgetSetterRefs() { setterCacheSlot() = new SetterCache(); }
