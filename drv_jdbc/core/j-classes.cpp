// Support classes and the driver's class loader.
#include "drv_jdbc/core/j-classes.h"

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-global.h"
#include "platform/locks.h"
#include "util/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define SRC LOG_SOURCE

namespace {
constexpr size_t kMaxUrlPath = 1016;

// ClassLoader.getSystemClassLoader() as a local reference; NULL with the
// exception pending.
jobject systemClassLoader(JNIEnv *env)
{
    jclass cl = env->FindClass("java/lang/ClassLoader");
    if (!cl)
        return nullptr;
    jobject loader = nullptr;
    jmethodID mid = env->GetStaticMethodID(cl, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
    if (mid) {
        loader = env->CallStaticObjectMethod(cl, mid);
        if (env->ExceptionCheck()) {
            jc_DeleteLocal(env, loader);
            loader = nullptr;
        }
    }
    env->DeleteLocalRef(cl);
    return loader;
}

// Finds the class or defines it from the carried bytes.  The system class
// loader defines it: on Java 9 and later the bootstrap loader cannot see
// javax.transaction.xa, which XAXid implements.
jclass defineSupportClass(JNIEnv *env, const char *name, const unsigned char *bytes, unsigned len)
{
    jclass cls = env->FindClass(name);
    if (cls && !env->ExceptionCheck())
        return cls;
    jc_DeleteLocal(env, cls);
    env->ExceptionClear();
    jobject loader = systemClassLoader(env);
    if (!loader)
        return nullptr;
    cls = env->DefineClass(name, loader, reinterpret_cast<const jbyte *>(bytes),
                           static_cast<jsize>(len));
    env->DeleteLocalRef(loader);
    if (env->ExceptionCheck()) {
        jc_DeleteLocal(env, cls);
        return nullptr;
    }
    return cls;
}

// The class file the loader finds at `resource` ('/' separators, ".class"),
// whole; empty when there is none or it cannot be read (exception cleared).
std::string classFileBytes(JNIEnv *env, jobject loader, const char *resource)
{
    JLocal<jstring> name(env, jc_NewString(env, resource, STRMODE_PLATFORM));
    JLocal<jobject> stream(env);
    if (!name.get() || jc_CallObjectMethod(env, loader, nullptr, "getResourceAsStream",
                                           "(Ljava/lang/String;)Ljava/io/InputStream;", stream.out(), name.get()) != 0 ||
        !stream.get()) {
        jc_ClearException(env);
        return {};
    }
    JLocal<jobject> bytes(env);
    const bool read = jc_CallObjectMethod(env, stream.get(), nullptr, "readAllBytes", "()[B", bytes.out()) == 0;
    jc_ClearException(env);
    jc_CallVoidMethod(env, stream.get(), nullptr, "close", "()V");
    jc_ClearException(env);
    if (!read || !bytes.get())
        return {};
    jbyteArray array = static_cast<jbyteArray>(bytes.get());
    std::string out(static_cast<size_t>(env->GetArrayLength(array)), '\0');
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte *>(&out[0]));
    return out;
}

// Defines the driver's SaslPrep in a new loader of jars that hold the JDBC
// driver's own (org.postgresql.shaded.com.ongres.saslprep.SaslPrep, whose
// saslPrep(String, boolean) the driver's stands in for and calls), ahead of
// it: the JDBC driver's SCRAM client then prepares passwords with its own
// SASLprep and uses one that SASLprep refuses as given, as the server does.
// Nothing is defined for other jars; a failure leaves the JDBC driver's own.
void defineSaslPrep(JNIEnv *env, jobject loader)
{
    const std::string own = classFileBytes(env, loader, "org/postgresql/shaded/com/ongres/saslprep/SaslPrep.class");
    if (own.find("saslPrep") == std::string::npos ||
        own.find("(Ljava/lang/String;Z)Ljava/lang/String;") == std::string::npos)
        return;
    JLocal<jclass> cls(env, env->DefineClass("org/postgresql/shaded/com/ongres/saslprep/SaslPrep", loader,
                                             reinterpret_cast<const jbyte *>(krs_class_SaslPrep),
                                             static_cast<jsize>(krs_class_SaslPrep_len)));
    if (env->ExceptionCheck() || !cls.get()) {
        jc_ClearException(env);
        LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__, "Can't define SaslPrep: SCRAM passwords keep SASLprep's refusals");
    }
}

std::vector<std::string> classPathEntries(const char *classPath)
{
    std::vector<std::string> entries;
    const char *p = classPath;
    while (p && *p) {
        const char *end = strchr(p, ';');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n)
            entries.emplace_back(p, n);
        p = end ? end + 1 : nullptr;
    }
    return entries;
}
} // namespace

jclass jc_DefineClassArchiveTrainer(JNIEnv *env)
{
    return env ? defineSupportClass(env, "kestrune/support/ClassArchiveTrainer", krs_class_ClassArchiveTrainer,
                                    krs_class_ClassArchiveTrainer_len)
               : nullptr;
}

jclass jc_DefineTraceLogHandler(JNIEnv *env)
{
    return env ? defineSupportClass(env, "kestrune/support/TraceLogHandler", krs_class_TraceLogHandler,
                                    krs_class_TraceLogHandler_len)
               : nullptr;
}

int jc_DefineXAXidClass(JNIEnv *env, jclass *out)
{
    *out = nullptr;
    if (!env)
        return ERR_GENERAL;
    *out = defineSupportClass(env, "kestrune/support/XAXid", krs_class_XAXid, krs_class_XAXid_len);
    return *out ? 0 : ERR_GENERAL;
}

namespace {
// The loader made last and the class path it reads.  A back end opened again
// after its last close (as a Driver Manager does when a process connects and
// disconnects one connection at a time) takes it back when the class path is
// the same: a new one would hand out the classes of the first anyway (their
// cache is shared), after opening the jars again and defining SaslPrep once
// more, at every connect.
struct KeptLoader {
    PL_CriticalSection lock;
    JGlobal<> loader;
    std::string classPath;
};

KeptLoader *&keptLoaderSlot()
{
    static KeptLoader *kept = new KeptLoader();
    return kept;
}

KeptLoader &keptLoader() { return *keptLoaderSlot(); }

jobject newClassLoader(JNIEnv *env, const std::vector<std::string> &entries);
} // namespace

jobject jc_NewClassLoader(JNIEnv *env, const char *classPath)
{
    if (!env)
        return nullptr;
    std::vector<std::string> entries = classPathEntries(classPath);
    if (entries.empty())
        return nullptr;
    KeptLoader &kept = keptLoader();
    PL_CsGuard guard(kept.lock);
    if (kept.loader && kept.classPath == classPath)
        return env->NewLocalRef(kept.loader.get());
    // The method IDs kept for the classes of the loader before go with it.
    if (kept.loader)
        jc_ForgetMethods(env);
    jobject loader = newClassLoader(env, entries);
    if (loader && kept.loader.Set(env, loader))
        kept.classPath = classPath;
    return loader;
}

namespace {
jobject newClassLoader(JNIEnv *env, const std::vector<std::string> &entries)
{
    jclass loaderClass = defineSupportClass(env, "kestrune/support/KRSClassLoader",
                                            krs_class_KRSClassLoader, krs_class_KRSClassLoader_len);
    if (!loaderClass) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't create KRSClassLoader");
        jc_ClearException(env);
        return nullptr;
    }
    env->DeleteLocalRef(loaderClass);

    jclass urlClass = env->FindClass("java/net/URL");
    if (!urlClass || env->ExceptionCheck()) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find java.net.URL");
        jc_ClearException(env);
        jc_DeleteLocal(env, urlClass);
        return nullptr;
    }
    jobjectArray urls = env->NewObjectArray(static_cast<jsize>(entries.size()), urlClass, nullptr);
    env->DeleteLocalRef(urlClass);
    if (!urls) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't create Array of java.net.URL");
        jc_ClearException(env);
        return nullptr;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string text = "file:" + entries[i].substr(0, kMaxUrlPath);
        jstring s = jc_NewString(env, text.c_str(), STRMODE_PLATFORM);
        jobject url = s ? jc_NewObject(env, "java/net/URL", "(Ljava/lang/String;)V", s) : nullptr;
        jc_DeleteLocal(env, s);
        if (url)
            env->SetObjectArrayElement(urls, static_cast<jsize>(i), url);
        jc_DeleteLocal(env, url);
        if (!url || env->ExceptionCheck()) {
            jc_ClearException(env);
            env->DeleteLocalRef(urls);
            return nullptr;
        }
    }
    jobject loader = jc_NewObject(env, "kestrune/support/KRSClassLoader", "([Ljava/net/URL;)V", urls);
    env->DeleteLocalRef(urls);
    if (!loader)
        jc_ClearException(env);
    else
        defineSaslPrep(env, loader);
    return loader;
}
} // namespace

jclass jc_ClassLoader_loadClass(DrvConn *c, jobject loader, const char *name)
{
    JNIEnv *env = c ? static_cast<JNIEnv *>(c->env) : nullptr;
    if (!env || !name)
        return nullptr;
    if (!loader)
        return env->FindClass(name);
    std::string dotted = name;
    for (char &ch : dotted)
        if (ch == '/')
            ch = '.';
    jstring s = jc_NewString(env, dotted.c_str(), STRMODE_PLATFORM);
    if (!s)
        return nullptr;
    if (CheckException(env, c->stringMode, &c->errors) != 0) {
        env->DeleteLocalRef(s);
        return nullptr;
    }
    jobject cls = nullptr;
    jc_CallObjectMethod(env, loader, nullptr, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;",
                        &cls, s);
    env->DeleteLocalRef(s);
    return static_cast<jclass>(cls);
}

jobject jc_NewXAXidParts(JNIEnv *env, jclass xidClass, int32_t formatID, int32_t gtridLength,
                         int32_t bqualLength, const char *data)
{
    if (!env || !xidClass)
        return nullptr;
    const int32_t kMaxPart = 64;
    if (gtridLength < 0 || gtridLength > kMaxPart || bqualLength < 0 || bqualLength > kMaxPart ||
        !data) {
        jobject ex = jc_NewObject(env, "javax/transaction/xa/XAException", "(I)V",
                                  static_cast<jint>(-5));
        if (ex) {
            env->Throw(static_cast<jthrowable>(ex));
            env->DeleteLocalRef(ex);
        }
        return nullptr;
    }
    jmethodID ctor = env->GetMethodID(xidClass, "<init>", "(I[B[B)V");
    if (!ctor) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't find <init> in XAXID class");
        return nullptr;
    }
    JLocal<jbyteArray> gtrid(env, env->NewByteArray(gtridLength));
    if (!gtrid.get())
        return nullptr;
    JLocal<jbyteArray> bqual(env, env->NewByteArray(bqualLength));
    if (!bqual.get())
        return nullptr;
    env->SetByteArrayRegion(gtrid, 0, gtridLength, reinterpret_cast<const jbyte *>(data));
    env->SetByteArrayRegion(bqual, 0, bqualLength, reinterpret_cast<const jbyte *>(data + gtridLength));
    jobject xid = env->NewObject(xidClass, ctor, static_cast<jint>(formatID), gtrid.get(), bqual.get());
    if (env->ExceptionCheck()) {
        jc_DeleteLocal(env, xid);
        return nullptr;
    }
    return xid;
}

namespace {
// A new support object of the class (defined from its bytes when needed)
// over `size` bytes at `mem` and a charset name, the arguments of its
// constructor; NULL with the exception pending on any failure.
jobject newOverBuffer(JNIEnv *env, const char *name, const unsigned char *bytes, unsigned len, void *mem,
                      int64_t size, const char *charset)
{
    if (!env || !mem || !charset)
        return nullptr;
    JLocal<jclass> cls(env, defineSupportClass(env, name, bytes, len));
    if (!cls.get())
        return nullptr;
    jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/nio/ByteBuffer;Ljava/lang/String;)V");
    if (!ctor)
        return nullptr;
    JLocal<jobject> buf(env, env->NewDirectByteBuffer(mem, size));
    if (!buf.get())
        return nullptr;
    JLocal<jstring> charsetName(env, env->NewStringUTF(charset));
    if (!charsetName.get())
        return nullptr;
    jobject obj = env->NewObject(cls, ctor, buf.get(), charsetName.get());
    if (env->ExceptionCheck()) {
        jc_DeleteLocal(env, obj);
        return nullptr;
    }
    return obj;
}
} // namespace

jobject jc_NewRowBlockReader(JNIEnv *env, void *mem, int64_t size, const char *charset)
{
    return newOverBuffer(env, "kestrune/support/RowBlockReader", krs_class_RowBlockReader,
                         krs_class_RowBlockReader_len, mem, size, charset);
}

jobject jc_NewParamBatchFiller(JNIEnv *env, void *mem, int64_t size, const char *charset)
{
    return newOverBuffer(env, "kestrune/support/ParamBatchFiller", krs_class_ParamBatchFiller,
                         krs_class_ParamBatchFiller_len, mem, size, charset);
}

namespace {
// A support class with the methods (and any other classes) its callers use,
// set up once under the lock, then read without it: the set-up is looked
// for at every execution, and the threads of an application would queue on
// the lock.  Refs holds the class as `cls`.
constexpr int kMaxHeldClasses = 2;

template <class Refs>
struct SupportCache {
    PL_CriticalSection lock;
    JGlobal<jclass> cls;
    JGlobal<jclass> held[kMaxHeldClasses];  // further classes the refs name
    Refs refs{};
    std::atomic<bool> ready{false};
};

// Each cache lives for the process; a child of fork() that makes a VM of its
// own starts from new ones.
template <class Refs>
SupportCache<Refs> *&supportCacheSlot()
{
    static SupportCache<Refs> *cache = new SupportCache<Refs>();
    return cache;
}

// What one support class is: its name, its bytes, and the lookup that fills
// its refs (all but `cls`) from the class, keeping any further class they
// name in `held`; false when one is missing.
template <class Refs>
struct SupportClass {
    const char *name;
    const unsigned char *bytes;
    unsigned len;
    bool (*lookup)(JNIEnv *env, jclass cls, Refs &refs, JGlobal<jclass> (&held)[kMaxHeldClasses]);
};

// The refs of the class, set up at the first call; NULL (exception cleared)
// when they cannot be had, to be tried again at the next.
template <class Refs>
const Refs *supportRefs(JNIEnv *env, const SupportClass<Refs> &what)
{
    if (!env)
        return nullptr;
    SupportCache<Refs> &c = *supportCacheSlot<Refs>();
    if (c.ready.load(std::memory_order_acquire))
        return &c.refs;
    PL_CsGuard guard(c.lock);
    if (c.ready.load(std::memory_order_relaxed))
        return &c.refs;
    JLocal<jclass> cls(env, defineSupportClass(env, what.name, what.bytes, what.len));
    Refs refs{};
    if (!cls.get() || !what.lookup(env, cls.get(), refs, c.held) || !c.cls.Set(env, cls.get()) || !c.cls) {
        jc_ClearException(env);
        for (JGlobal<jclass> &h : c.held)
            h.Drop(env);
        return nullptr;
    }
    refs.cls = c.cls.get();
    c.refs = refs;
    c.ready.store(true, std::memory_order_release);
    return &c.refs;
}

template <class Refs>
void forgetSupportCache()
{
    supportCacheSlot<Refs>() = new SupportCache<Refs>();
}

bool describerLookup(JNIEnv *env, jclass cls, ResultDescriberRefs &r, JGlobal<jclass> (&held)[kMaxHeldClasses])
{
    r.describe = env->GetStaticMethodID(cls, "describe", "(Ljava/sql/ResultSetMetaData;I[I[Ljava/lang/String;)V");
    r.attributes =
        r.describe ? env->GetStaticMethodID(cls, "attributes",
                                            "(Ljava/sql/ResultSetMetaData;I[I[Ljava/lang/String;[I)Ljava/lang/Throwable;")
                   : nullptr;
    r.execute =
        r.attributes ? env->GetStaticMethodID(cls, "execute",
                                              "(Ljava/sql/Statement;Ljava/lang/String;Ljava/lang/Object;[I[Ljava/lang/Object;[I"
                                              "[Ljava/lang/String;Ljava/nio/ByteBuffer;)V")
                     : nullptr;
    r.executeAscii =
        r.execute ? env->GetStaticMethodID(cls, "executeAscii",
                                           "(Ljava/sql/Statement;Ljava/nio/ByteBuffer;ILjava/lang/Object;[I"
                                           "[Ljava/lang/Object;[I[Ljava/lang/String;Ljava/nio/ByteBuffer;)V")
                  : nullptr;
    r.prepare = r.executeAscii ? env->GetStaticMethodID(cls, "prepare",
                                                        "(Ljava/sql/Connection;Ljava/sql/Statement;Ljava/lang/String;)"
                                                        "Ljava/sql/PreparedStatement;")
                               : nullptr;
    r.nextResult = r.prepare ? env->GetStaticMethodID(cls, "nextResult", "(Ljava/sql/Statement;)I") : nullptr;
    JLocal<jclass> string(env, r.nextResult ? jc_FindClass(env, "java/lang/String") : nullptr);
    JLocal<jclass> object(env, string.get() ? jc_FindClass(env, "java/lang/Object") : nullptr);
    JLocal<jclass> resultSet(env, object.get() ? jc_FindClass(env, "java/sql/ResultSet") : nullptr);
    r.resultSetClose = resultSet.get() ? env->GetMethodID(resultSet, "close", "()V") : nullptr;
    if (!r.resultSetClose || !held[0].Set(env, string.get()) || !held[0] || !held[1].Set(env, object.get()) ||
        !held[1])
        return false;
    r.string = held[0].get();
    r.object = held[1].get();
    return true;
}

bool drainLookup(JNIEnv *env, jclass cls, ResultDrainRefs &r, JGlobal<jclass> (&)[kMaxHeldClasses])
{
    r.drain = env->GetStaticMethodID(cls, "drain", "(Ljava/sql/Connection;)Z");
    return r.drain != nullptr;
}

bool catalogColumnsLookup(JNIEnv *env, jclass cls, CatalogColumnsRefs &r, JGlobal<jclass> (&)[kMaxHeldClasses])
{
    r.open = env->GetStaticMethodID(cls, "open", "(Ljava/sql/Connection;)Lkestrune/support/CatalogColumns;");
    r.columns = r.open ? env->GetMethodID(cls, "columns",
                                          "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/sql/ResultSet;")
                       : nullptr;
    r.primaryKeys =
        r.columns ? env->GetMethodID(cls, "primaryKeys", "(Ljava/lang/String;Ljava/lang/String;)Ljava/sql/ResultSet;")
                  : nullptr;
    r.tables = r.primaryKeys ? env->GetMethodID(cls, "tables",
                                                "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;)"
                                                "Ljava/sql/ResultSet;")
                             : nullptr;
    r.indexInfo = r.tables ? env->GetMethodID(cls, "indexInfo",
                                              "(Ljava/lang/String;Ljava/lang/String;Z)Ljava/sql/ResultSet;")
                           : nullptr;
    return r.indexInfo != nullptr;
}
}  // namespace

const ResultDescriberRefs *jc_ResultDescriber(JNIEnv *env)
{
    static const SupportClass<ResultDescriberRefs> what{"kestrune/support/ResultDescriber", krs_class_ResultDescriber,
                                                        krs_class_ResultDescriber_len, describerLookup};
    return supportRefs(env, what);
}

const ResultDrainRefs *jc_ResultDrain(JNIEnv *env)
{
    static const SupportClass<ResultDrainRefs> what{"kestrune/support/ResultDrain", krs_class_ResultDrain,
                                                    krs_class_ResultDrain_len, drainLookup};
    return supportRefs(env, what);
}

const CatalogColumnsRefs *jc_CatalogColumns(JNIEnv *env)
{
    static const SupportClass<CatalogColumnsRefs> what{"kestrune/support/CatalogColumns", krs_class_CatalogColumns,
                                                       krs_class_CatalogColumns_len, catalogColumnsLookup};
    return supportRefs(env, what);
}
void jc_ForgetClassRefs()
{
    keptLoaderSlot() = new KeptLoader();
    forgetSupportCache<ResultDescriberRefs>();
    forgetSupportCache<ResultDrainRefs>();
    forgetSupportCache<CatalogColumnsRefs>();
}
