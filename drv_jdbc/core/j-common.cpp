// JNI call layer: text in both string modes, calls by name and signature,
// and CheckException.
#include "drv_jdbc/core/j-common.h"

#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/core/j-global.h"
#include "util/codepage.h"
#include "platform/locks.h"
#include "util/log.h"
#include "util/utf8.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <utility>

#define SRC LOG_SOURCE

namespace {
// Java name of the charset of mode 0 text: the driver's ANSI code set.
const char *platformCharset()
{
    return CP_AnsiCodeset();
}

jstring charsetName(JNIEnv *env)
{
    return env->NewStringUTF(platformCharset());
}

bool allAscii(const char *text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// Strings up to this many UTF-16 units are looked at for the ASCII path.
constexpr jsize kAsciiProbe = 256;

// Method IDs already looked up, by name, signature and class.  A row sends
// rows and cells through the same few methods, and GetMethodID resolves the
// name and the signature anew on every call; the cache answers them after
// the first.  An ID found on a class serves every instance of it and of its
// subclasses (the call still dispatches virtually).  The classes are held by
// global references for the next open too, until a class loader for another
// class path replaces the driver's.  A slot is
// filled once, under the lock, and read without it once `ready`: every call
// into Java looks its method up, and the threads of an application would
// queue on one lock for it.  A method whose set is full is not kept.
struct MethodSlot {
    char name[40];
    char sig[88];
    JGlobal<jclass> cls;
    jmethodID mid;
    std::atomic<bool> ready{false};
};

constexpr unsigned kMethodSets = 64;
constexpr unsigned kMethodWays = 4;

struct MethodCache {
    PL_CriticalSection lock;
    MethodSlot slots[kMethodSets][kMethodWays] = {};
};

MethodCache *&methodCacheSlot()
{
    static MethodCache *cache = new MethodCache();
    return cache;
}

MethodCache &methodCache() { return *methodCacheSlot(); }

// The set is chosen by where the two texts lie, not by what they say:
// callers name methods by literals, which the linker keeps once, so a call
// site finds its set without reading the texts; the slots still compare the
// texts, so a name in a buffer of the caller's is found right, if not at once.
unsigned methodSet(const char *name, const char *sig)
{
    const uint64_t h = (reinterpret_cast<uintptr_t>(name) ^ (reinterpret_cast<uintptr_t>(sig) << 7)) *
                       0x9E3779B97F4A7C15ull;
    return static_cast<unsigned>(h >> 58) % kMethodSets;
}

bool cacheable(const char *name, const char *sig)
{
    return strlen(name) < sizeof(MethodSlot::name) && strlen(sig) < sizeof(MethodSlot::sig);
}

// The kept ID for the method on `cls` when given, else on the object's class
// or a class above it; NULL when none is kept.
jmethodID cachedMethod(JNIEnv *env, jobject obj, jclass cls, const char *name, const char *sig,
                       unsigned set)
{
    MethodCache &c = methodCache();
    for (MethodSlot &m : c.slots[set])
        if (m.ready.load(std::memory_order_acquire) && strcmp(m.name, name) == 0 && strcmp(m.sig, sig) == 0 &&
            (cls ? env->IsSameObject(cls, m.cls) : env->IsInstanceOf(obj, m.cls)))
            return m.mid;
    return nullptr;
}

void rememberMethod(JNIEnv *env, jclass cls, const char *name, const char *sig, unsigned set,
                    jmethodID mid)
{
    JGlobal<jclass> global;
    if (!global.Set(env, cls) || !global)
        return;
    MethodCache &c = methodCache();
    PL_CsGuard guard(c.lock);
    for (MethodSlot &m : c.slots[set]) {
        if (m.ready.load(std::memory_order_relaxed)) {
            // Another thread kept it first.
            if (strcmp(m.name, name) == 0 && strcmp(m.sig, sig) == 0 && env->IsSameObject(cls, m.cls))
                break;
            continue;
        }
        snprintf(m.name, sizeof m.name, "%s", name);
        snprintf(m.sig, sizeof m.sig, "%s", sig);
        m.cls = std::move(global);
        m.mid = mid;
        m.ready.store(true, std::memory_order_release);
        return;
    }
    global.Drop(env);
}

// Looks the method up for the call family; 0 or ERR_GENERAL (exception pending).
int lookupMethod(JNIEnv *env, jobject obj, jclass cls, const char *name, const char *sig,
                 jmethodID *mid)
{
    if (!env)
        return jc_ReportNullPointer(nullptr, "env", name);
    if (!obj)
        return jc_ReportNullPointer(env, "obj", name);
    // A kept name is whole, so a text too long to keep is never found.
    const unsigned set = methodSet(name, sig);
    if ((*mid = cachedMethod(env, obj, cls, name, sig, set)) != nullptr)
        return 0;
    jclass own = nullptr;
    if (!cls) {
        own = env->GetObjectClass(obj);
        if (!own)
            return jc_ReportNullPointer(env, "class", name);
        cls = own;
    }
    *mid = env->GetMethodID(cls, name, sig);
    int rc = !*mid || env->ExceptionCheck() ? ERR_GENERAL : 0;
    if (rc == 0 && cacheable(name, sig))
        rememberMethod(env, cls, name, sig, set, *mid);
    jc_DeleteLocal(env, own);
    return rc;
}

// The platform's own classes (java/...) the driver makes objects of per value
// (strings, numbers, dates), found once by name: FindClass searches the
// class loaders anew on every call.  Held by global references until the
// back end's last close drops them with the method IDs.
struct ClassSlot {
    char name[48];
    JGlobal<jclass> cls;
};

struct ClassCache {
    PL_CriticalSection lock;
    ClassSlot slots[16] = {};
};

ClassCache *&classCacheSlot()
{
    static ClassCache *cache = new ClassCache();
    return cache;
}

ClassCache &classCache() { return *classCacheSlot(); }

// The constructor of cls with the signature, kept in the method cache.
jmethodID constructorOf(JNIEnv *env, jclass cls, const char *sig)
{
    const unsigned set = methodSet("<init>", sig);
    if (jmethodID mid = cachedMethod(env, nullptr, cls, "<init>", sig, set))
        return mid;
    jmethodID mid = env->GetMethodID(cls, "<init>", sig);
    if (mid && cacheable("<init>", sig))
        rememberMethod(env, cls, "<init>", sig, set, mid);
    return mid;
}

jbyteArray bytesOf(JNIEnv *env, jstring s)
{
    jstring cs = charsetName(env);
    if (!cs)
        return nullptr;
    jobject arr = nullptr;
    int rc = jc_CallObjectMethod(env, s, nullptr, "getBytes", "(Ljava/lang/String;)[B", &arr, cs);
    env->DeleteLocalRef(cs);
    if (rc != 0) {
        jc_DeleteLocal(env, arr);
        return nullptr;
    }
    return static_cast<jbyteArray>(arr);
}
} // namespace

bool jc_ClearException(JNIEnv *env)
{
    if (!env || !env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

jobject jc_ObjectField(JNIEnv *env, jobject obj, const char *name, const char *sig)
{
    if (!obj)
        return nullptr;
    JLocal<jclass> cls(env, env->GetObjectClass(obj));
    jfieldID f = cls.get() ? env->GetFieldID(cls, name, sig) : nullptr;
    if (!f) {
        jc_ClearException(env);
        return nullptr;
    }
    return env->GetObjectField(obj, f);
}

JniLocalFrame::JniLocalFrame(JNIEnv *env, jint capacity) : env_(env)
{
    if (!env_)
        return;
    if (env_->PushLocalFrame(capacity) == 0)
        pushed_ = true;
    else
        env_->ExceptionClear();
}

JniLocalFrame::~JniLocalFrame() { pop(); }

void JniLocalFrame::pop()
{
    if (pushed_) {
        env_->PopLocalFrame(nullptr);
        pushed_ = false;
    }
}

int jc_GetStringText(JNIEnv *env, jstring s, JStringText *out, int mode)
{
    *out = JStringText{nullptr, 0, nullptr, mode, nullptr};
    if (!s)
        return 0;
    if (!env)
        return ERR_GENERAL;
    if (mode == STRMODE_UTF8) {
        // Standard UTF-8 from the UTF-16 units: the VM's modified UTF-8 would
        // write a character beyond the BMP as two 3-byte surrogate sequences.
        jsize n = env->GetStringLength(s);
        const jchar *units = env->GetStringChars(s, nullptr);
        if (!units)
            return ERR_GENERAL;
        char *utf8 = UTF8_DupFromWideN(reinterpret_cast<const char16_t *>(units), n);
        env->ReleaseStringChars(s, units);
        if (!utf8)
            return ERR_GENERAL;
        out->str = s;
        out->chars = utf8;
        out->length = static_cast<int32_t>(strlen(utf8));
        return 0;
    }
    // ASCII text has the same bytes in the code set: copied here, without
    // the charset's encoder in Java.
    const jsize n = env->GetStringLength(s);
    if (n <= kAsciiProbe && CP_AnsiKeepsAscii()) {
        jchar units[kAsciiProbe];
        env->GetStringRegion(s, 0, n, units);
        bool ascii = !env->ExceptionCheck();
        for (jsize i = 0; ascii && i < n; ++i)
            ascii = units[i] < 0x80;
        if (ascii) {
            char *copy = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
            if (!copy)
                return ERR_GENERAL;
            for (jsize i = 0; i < n; ++i)
                copy[i] = static_cast<char>(units[i]);
            copy[n] = '\0';
            // Released as a heap copy.
            out->mode = STRMODE_UTF8;
            out->str = s;
            out->chars = copy;
            out->length = static_cast<int32_t>(n);
            return 0;
        }
        jc_ClearException(env);
    }
    jbyteArray arr = bytesOf(env, s);
    if (!arr)
        return ERR_GENERAL;
    jbyte *bytes = env->GetByteArrayElements(arr, nullptr);
    if (!bytes) {
        env->DeleteLocalRef(arr);
        return ERR_GENERAL;
    }
    out->ref = arr;
    out->length = env->GetArrayLength(arr);
    out->chars = reinterpret_cast<const char *>(bytes);
    return 0;
}

void jc_ReleaseStringText(JNIEnv *env, JStringText *t)
{
    if (!env || !t || !t->chars)
        return;
    if (t->mode == STRMODE_UTF8) {
        free(const_cast<char *>(t->chars));
    } else {
        env->ReleaseByteArrayElements(static_cast<jbyteArray>(t->ref),
                                      reinterpret_cast<jbyte *>(const_cast<char *>(t->chars)),
                                      JNI_ABORT);
        env->DeleteLocalRef(t->ref);
    }
    t->chars = nullptr;
    t->ref = nullptr;
}

char *jc_DupString(JNIEnv *env, jstring s, int mode)
{
    if (!s || !env)
        return nullptr;
    JStringText view;
    if (jc_GetStringText(env, s, &view, mode) != 0)
        return nullptr;
    char *copy = static_cast<char *>(calloc(static_cast<size_t>(view.length) + 1, 1));
    if (copy)
        memcpy(copy, view.chars, static_cast<size_t>(view.length));
    jc_ReleaseStringText(env, &view);
    return copy;
}

jstring jc_NewString(JNIEnv *env, const char *text, int mode)
{
    if (!text || !env)
        return nullptr;
    // ASCII that stands for itself is the same bytes in modified UTF-8.
    const size_t n = strlen(text);
    if (jc_TextIsPlainAscii(text, n, mode))
        return env->NewStringUTF(text);
    if (mode == STRMODE_UTF8) {
        // Through UTF-16: NewStringUTF would refuse or corrupt a 4-byte
        // sequence.
        char16_t *units = UTF8_DupToWide<char16_t>(text);
        if (!units)
            return nullptr;
        jstring s = env->NewString(reinterpret_cast<const jchar *>(units), static_cast<jsize>(UC_StrLen(units)));
        free(units);
        return s;
    }
    const jsize len = static_cast<jsize>(n);
    jbyteArray arr = env->NewByteArray(len);
    if (!arr)
        return nullptr;
    env->SetByteArrayRegion(arr, 0, len, reinterpret_cast<const jbyte *>(text));
    jstring cs = charsetName(env);
    jobject s = nullptr;
    if (cs)
        s = jc_NewObject(env, "java/lang/String", "([BLjava/lang/String;)V", arr, cs);
    jc_DeleteLocal(env, cs);
    env->DeleteLocalRef(arr);
    return static_cast<jstring>(s);
}

bool jc_TextIsPlainAscii(const char *text, size_t n, int mode)
{
    // ASCII text is the same characters in UTF-8 and in a code set that
    // keeps it.
    return text && (mode == STRMODE_UTF8 || CP_AnsiKeepsAscii()) && allAscii(text, n);
}

jclass jc_FindClass(JNIEnv *env, const char *name)
{
    const bool kept = strncmp(name, "java/", 5) == 0 && strlen(name) < sizeof(ClassSlot::name);
    ClassCache &c = classCache();
    if (kept) {
        PL_CsGuard guard(c.lock);
        for (ClassSlot &slot : c.slots)
            if (slot.cls && strcmp(slot.name, name) == 0)
                return static_cast<jclass>(env->NewLocalRef(slot.cls));
    }
    jclass cls = env->FindClass(name);
    if (!cls || !kept)
        return cls;
    PL_CsGuard guard(c.lock);
    for (ClassSlot &slot : c.slots)
        if (!slot.cls) {
            if (slot.cls.Set(env, cls))
                snprintf(slot.name, sizeof slot.name, "%s", name);
            break;
        }
    return cls;
}

jmethodID jc_GetConstructor(JNIEnv *env, jclass cls, const char *sig)
{
    return constructorOf(env, cls, sig);
}

jobject jc_NewObject(JNIEnv *env, const char *className, const char *sig, ...)
{
    if (!env)
        return nullptr;
    jclass cls = jc_FindClass(env, className);
    if (!cls)
        return nullptr;
    jmethodID ctor = constructorOf(env, cls, sig);
    if (!ctor) {
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    va_list ap;
    va_start(ap, sig);
    jobject obj = env->NewObjectV(cls, ctor, ap);
    va_end(ap);
    env->DeleteLocalRef(cls);
    if (env->ExceptionCheck()) {
        jc_DeleteLocal(env, obj);
        return nullptr;
    }
    return obj;
}

#define JC_CALL_MEMBER(Name, JType, OutType)                                                   \
    int jc_Call##Name##Method(JNIEnv *env, jobject obj, jclass cls, const char *name,          \
                              const char *sig, OutType *out, ...)                              \
    {                                                                                          \
        jmethodID mid = nullptr;                                                               \
        int rc = lookupMethod(env, obj, cls, name, sig, &mid);                                 \
        if (rc != 0)                                                                           \
            return rc;                                                                         \
        va_list ap;                                                                            \
        va_start(ap, out);                                                                     \
        JType v = env->Call##Name##MethodV(obj, mid, ap);                                      \
        va_end(ap);                                                                            \
        if (out)                                                                               \
            *out = static_cast<OutType>(v);                                                    \
        return env->ExceptionCheck() ? ERR_GENERAL : 0;                                        \
    }

JC_CALL_MEMBER(Object, jobject, jobject)
JC_CALL_MEMBER(Boolean, jboolean, uint8_t)
JC_CALL_MEMBER(Byte, jbyte, int8_t)
JC_CALL_MEMBER(Char, jchar, uint16_t)
JC_CALL_MEMBER(Short, jshort, int16_t)
JC_CALL_MEMBER(Int, jint, int32_t)
JC_CALL_MEMBER(Long, jlong, int64_t)
JC_CALL_MEMBER(Float, jfloat, float)
JC_CALL_MEMBER(Double, jdouble, double)

int jc_CallVoidMethod(JNIEnv *env, jobject obj, jclass cls, const char *name, const char *sig, ...)
{
    jmethodID mid = nullptr;
    int rc = lookupMethod(env, obj, cls, name, sig, &mid);
    if (rc != 0)
        return rc;
    va_list ap;
    va_start(ap, sig);
    env->CallVoidMethodV(obj, mid, ap);
    va_end(ap);
    return env->ExceptionCheck() ? ERR_GENERAL : 0;
}

int jc_ReportNullPointer(JNIEnv *env, const char *what, const char *method)
{
    char text[160];
    snprintf(text, sizeof text, "NullPointerException in '%.10s'  for '%.80s' JAVA call",
             what ? what : "null", method ? method : "null");
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", text);
    if (env) {
        jc_ClearException(env);
        jclass npe = env->FindClass("java/lang/NullPointerException");
        if (npe) {
            env->ThrowNew(npe, text);
            env->DeleteLocalRef(npe);
        }
    }
    return ERR_GENERAL;
}

namespace {
// Copies a Java String result into a fixed buffer in the given mode; when
// the Java heap has no room for the conversion, the VM's own UTF-8 copy,
// which takes none.
void copyJavaText(JNIEnv *env, jstring s, int mode, char *buf, size_t size)
{
    buf[0] = '\0';
    char *text = jc_DupString(env, s, mode);
    jc_ClearException(env);
    if (text) {
        snprintf(buf, size, "%s", text);
        free(text);
        return;
    }
    if (const char *utf = env->GetStringUTFChars(s, nullptr)) {
        snprintf(buf, size, "%s", utf);
        env->ReleaseStringUTFChars(s, utf);
    }
    jc_ClearException(env);
}

// The classes and methods CheckException reads a throwable with, looked up
// once: an error path that looks classes up may find the Java heap full.
struct ErrorPath {
    PL_CriticalSection lock;
    JGlobal<jclass> warning;
    JGlobal<jclass> sqlException;
    JGlobal<jclass> throwable;
    JGlobal<jclass> outOfMemory;
    jmethodID getSQLState = nullptr;
    jmethodID getErrorCode = nullptr;
    jmethodID getMessage = nullptr;
    jmethodID toString = nullptr;
    jmethodID getCause = nullptr;
    bool ready = false;
};

ErrorPath *&errorPathSlot()
{
    static ErrorPath *path = new ErrorPath();
    return path;
}

ErrorPath &errorPath() { return *errorPathSlot(); }

// The error path, looked up on first use; NULL with the failure text of the
// first look-up that failed (no exception left pending).
const ErrorPath *errorPathRefs(JNIEnv *env, const char **failure)
{
    ErrorPath &p = errorPath();
    PL_CsGuard guard(p.lock);
    if (p.ready)
        return &p;
    struct ClassRef {
        JGlobal<jclass> *slot;
        const char *name;
        const char *missing;
    };
    const ClassRef classes[] = {
        {&p.warning, "java/sql/SQLWarning", "Can't find SQLWarning class"},
        {&p.sqlException, "java/sql/SQLException", "Can't find SQLException class"},
        {&p.throwable, "java/lang/Throwable", "Can't find Exception class"},
        {&p.outOfMemory, "java/lang/OutOfMemoryError", "Can't find Exception class"},
    };
    for (const ClassRef &k : classes) {
        JLocal<jclass> cls(env, env->FindClass(k.name));
        if (!cls.get() || !k.slot->Set(env, cls.get()) || !*k.slot) {
            jc_ClearException(env);
            *failure = k.missing;
            return nullptr;
        }
    }
    struct MethodRef {
        jmethodID *slot;
        jclass cls;
        const char *name;
        const char *sig;
        const char *missing;
    };
    const MethodRef methods[] = {
        {&p.getSQLState, p.sqlException, "getSQLState", "()Ljava/lang/String;", "Can't find getSQLState"},
        {&p.getErrorCode, p.sqlException, "getErrorCode", "()I", "Can't find getErrorCode"},
        {&p.getMessage, p.throwable, "getMessage", "()Ljava/lang/String;", "Can't find getMessage "},
        {&p.toString, p.throwable, "toString", "()Ljava/lang/String;", "Can't find toString"},
        {&p.getCause, p.throwable, "getCause", "()Ljava/lang/Throwable;", "Can't find getCause"},
    };
    for (const MethodRef &m : methods) {
        *m.slot = env->GetMethodID(m.cls, m.name, m.sig);
        if (!*m.slot || jc_ClearException(env)) {
            *failure = m.missing;
            return nullptr;
        }
    }
    p.ready = true;
    return &p;
}

thread_local bool t_outOfMemory = false;

// Whether the throwable, or the cause it was raised for, is an
// OutOfMemoryError.
bool outOfMemory(JNIEnv *env, const ErrorPath &p, jthrowable thr)
{
    if (env->IsInstanceOf(thr, p.outOfMemory))
        return true;
    JLocal<jobject> cause(env, env->CallObjectMethod(thr, p.getCause));
    const bool oom = !jc_ClearException(env) && cause.get() && env->IsInstanceOf(cause, p.outOfMemory);
    return oom;
}

// Reads what CheckException reports of the held throwable; the failure text
// of the first lookup or call that fails, else NULL.  An OutOfMemoryError
// (or an SQLException raised for one) is reported as S1001 with the Java
// text, made without further room on the Java heap.
const char *analyseThrowable(JNIEnv *env, jthrowable thr, int mode, char *state, char *message,
                             int32_t *native, bool *isWarning)
{
    const char *failure = nullptr;
    const ErrorPath *p = errorPathRefs(env, &failure);
    if (!p)
        return failure;
    *isWarning = env->IsInstanceOf(thr, p->warning);
    if (*isWarning)
        return nullptr;
    const bool isSqlException = env->IsInstanceOf(thr, p->sqlException);
    const bool oom = outOfMemory(env, *p, thr);
    if (isSqlException) {
        JLocal<jstring> st(env, static_cast<jstring>(env->CallObjectMethod(thr, p->getSQLState)));
        if (jc_ClearException(env))
            return "Exception in Exception.getSQLState";
        if (st.get()) {
            char text[6];
            copyJavaText(env, st, mode, text, sizeof text);
            snprintf(state, 6, "%.5s", text);
        }
        jint code = env->CallIntMethod(thr, p->getErrorCode);
        if (jc_ClearException(env))
            return "Exception in Exception.getErrorCode";
        *native = code;
    }
    if (oom) {
        t_outOfMemory = true;
        snprintf(state, 6, "S1001");
    }
    // An OutOfMemoryError's own text is made here: toString would need room
    // on the heap.
    const bool plainOom = oom && !isSqlException;
    jmethodID method = isSqlException || plainOom ? p->getMessage : p->toString;
    JLocal<jstring> msg(env, static_cast<jstring>(env->CallObjectMethod(thr, method)));
    if (jc_ClearException(env))
        return isSqlException ? "Exception in Exception.getMessage" : "Exception in Exception.toString";
    char text[ERR_MSG_MAX + 1] = "";
    if (msg.get())
        copyJavaText(env, msg, mode, text, sizeof text);
    if (plainOom)
        snprintf(message, ERR_MSG_MAX + 1, "java.lang.OutOfMemoryError%s%s", text[0] ? ": " : "", text);
    else
        snprintf(message, ERR_MSG_MAX + 1, "%s", text);
    return nullptr;
}
} // namespace

void jc_PrepareErrorPath(JNIEnv *env)
{
    const char *failure = nullptr;
    if (env)
        errorPathRefs(env, &failure);
}

bool jc_TakeOutOfMemory()
{
    const bool met = t_outOfMemory;
    t_outOfMemory = false;
    return met;
}

int CheckException(JNIEnv *env, int mode, ErrChain *chain)
{
    if (!env) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Environment is null in JAVA Calls");
        return ERR_GENERAL;
    }
    if (!env->ExceptionCheck())
        return 0;
    jthrowable thr = env->ExceptionOccurred();
    env->ExceptionClear();

    char state[6] = "S1000";
    char message[ERR_MSG_MAX + 1] = "";
    int32_t native = 0;
    bool isWarning = false;
    const char *failure = analyseThrowable(env, thr, mode, state, message, &native, &isWarning);
    env->DeleteLocalRef(thr);
    jc_ClearException(env);
    if (isWarning && !failure)
        return 0;
    if (failure) {
        jc_ClearException(env);
        snprintf(message, sizeof message, "%s", failure);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", failure);
    }
    int number = 0;
    errPostSQLException(&number, state, message, native, chain);
    return number ? number : ERR_GENERAL;
}

char *jc_StripBraces(char *text)
{
    if (!text)
        return nullptr;
    char *p = text;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p != '{')
        return text;
    char *res = p + 1;
    size_t n = strlen(res);
    while (n > 1 && isspace(static_cast<unsigned char>(res[n - 1])))
        res[--n] = '\0';
    if (n > 0 && res[n - 1] == '}')
        res[--n] = '\0';
    return res;
}

void jc_ForgetMethods(JNIEnv *env)
{
    MethodCache &c = methodCache();
    PL_CsGuard guard(c.lock);
    for (auto &set : c.slots)
        for (MethodSlot &m : set) {
            m.ready.store(false, std::memory_order_relaxed);
            m.cls.Drop(env);
            m.name[0] = '\0';
            m.sig[0] = '\0';
            m.mid = nullptr;
        }
    ErrorPath &p = errorPath();
    {
        PL_CsGuard held(p.lock);
        for (JGlobal<jclass> *slot : {&p.warning, &p.sqlException, &p.throwable, &p.outOfMemory})
            slot->Drop(env);
        p.ready = false;
    }
    ClassCache &k = classCache();
    PL_CsGuard classes(k.lock);
    for (ClassSlot &slot : k.slots) {
        slot.cls.Drop(env);
        slot.name[0] = '\0';
    }
}

void jc_ForgetCommonRefs()
{
    methodCacheSlot() = new MethodCache();
    classCacheSlot() = new ClassCache();
    errorPathSlot() = new ErrorPath();
}
