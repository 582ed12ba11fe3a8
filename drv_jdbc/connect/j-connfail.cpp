// Advice on a failed connect.
#include "drv_jdbc/connect/j-connfail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-errors.h"

namespace {

constexpr int kMaxCauses = 8;  // causes looked at below the exception itself

// A Java String's text in the connection's mode; "" for null.
std::string TextOf(DrvConn *c, jobject s)
{
    // jc_DupString's heap copy is freed here once it is in the std::string, so a null reference or
    // a failed copy both come out as "".
    char *t = s ? jc_DupString(c->env, static_cast<jstring>(s), c->stringMode) : nullptr;
    std::string out = t ? t : "";
    free(t);
    return out;
}

// The class name of an object ("" when it cannot be had).
std::string ClassNameOf(DrvConn *c, jobject obj)
{
    JNIEnv *env = c->env;
    JLocal<jclass> cls(env, env->GetObjectClass(obj));
    JLocal<jobject> name(env);
    // On a failed call the pending Java exception is cleared, because later JNI calls must not run
    // with one pending.
    if (jc_CallObjectMethod(env, cls, nullptr, "getName", "()Ljava/lang/String;", name.out()) != 0) {
        jc_ClearException(env);
        return "";
    }
    return TextOf(c, name);
}

std::string MessageOf(DrvConn *c, jobject thr)
{
    JLocal<jobject> msg(c->env);
    if (jc_CallObjectMethod(c->env, thr, nullptr, "getMessage", "()Ljava/lang/String;", msg.out()) != 0) {
        jc_ClearException(c->env);
        return "";
    }
    return TextOf(c, msg);
}

// Whether a frame of the throwable's stack ran in a class whose name
// begins with prefix.
bool ThrownIn(DrvConn *c, jobject thr, const char *prefix)
{
    JNIEnv *env = c->env;
    JLocal<jobject> frames(env);
    // A failed call and a null array both answer false, so a cause whose stack cannot be read
    // never gets the certificate advice.
    if (jc_CallObjectMethod(env, thr, nullptr, "getStackTrace", "()[Ljava/lang/StackTraceElement;", frames.out()) !=
            0 ||
        !frames.get()) {
        jc_ClearException(env);
        return false;
    }
    const jsize n = env->GetArrayLength(static_cast<jobjectArray>(frames.get()));
    for (jsize i = 0; i < n; ++i) {
        JLocal<jobject> frame(env, env->GetObjectArrayElement(static_cast<jobjectArray>(frames.get()), i));
        JLocal<jobject> name(env);
        if (!frame.get() ||
            jc_CallObjectMethod(env, frame, nullptr, "getClassName", "()Ljava/lang/String;", name.out()) != 0) {
            jc_ClearException(env);
            return false;
        }
        // rfind(prefix, 0) == 0 is a starts-with test: "org.postgresql.ssl.X" matches the prefix
        // "org.postgresql.ssl.".
        if (TextOf(c, name).rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// The advice one cause calls for; "" for none.
std::string AdviceFor(DrvConn *c, jobject cause)
{
    const std::string cls = ClassNameOf(c, cause);
    if (cls == "java.net.UnknownHostException") {
        // Its text is the host, and the resolver's reason after ": ".
        std::string text = MessageOf(c, cause);
        // For "dbhost: Name or service not known" host is "dbhost" and why is " (Name or service
        // not known)"; with no ": " substr(0, npos) keeps the whole text and why stays empty.
        const size_t colon = text.find(": ");
        std::string host = text.substr(0, colon);
        std::string why = colon == std::string::npos ? "" : " (" + text.substr(colon + 2) + ")";
        return "The host name " + host + " does not resolve" + why +
               ": check the host the connection names (Server, or URL's serverName).";
    }
    if (cls == "java.io.FileNotFoundException" && ThrownIn(c, cause, "org.postgresql.ssl.")) {
        // The root certificate the server's certificate is checked against.
        std::string text = MessageOf(c, cause);
        // The file name is the text before the last " ("; "root.crt (No such file or directory)"
        // gives "root.crt", and a text without " (" is taken whole.
        const size_t paren = text.rfind(" (");
        std::string file = text.substr(0, paren);
        return "The server's certificate is checked (sslmode verify-full, which ssl=true means, or verify-ca) "
               "against the root certificate " +
               file +
               ", which cannot be read: name the file of the root certificate that signed the server's with "
               "sslrootcert=<file>, or connect with sslmode=require to encrypt without checking the certificate.";
    }
    return "";
}

// The advice the exception's causes call for, the first that calls for one.
std::string AdviceOf(DrvConn *c, jthrowable thr)
{
    JNIEnv *env = c->env;
    JLocal<jobject> cause(env, env->NewLocalRef(thr));
    // Depth 0 is the exception itself, so at most kMaxCauses + 1 throwables are looked at; a null
    // cause ends the walk.
    for (int depth = 0; cause.get() && depth <= kMaxCauses; ++depth) {
        std::string advice = AdviceFor(c, cause);
        if (!advice.empty())
            return advice;
        JLocal<jobject> next(env);
        if (jc_CallObjectMethod(env, cause, nullptr, "getCause", "()Ljava/lang/Throwable;", next.out()) != 0) {
            jc_ClearException(env);
            return "";
        }
        // A throwable that is its own cause would repeat forever, so the walk stops there.
        if (env->IsSameObject(next, cause))
            return "";
        cause.reset(next.release());
    }
    return "";
}

} // namespace

int jc_ConnectFailure(DrvConn *c)
{
    JNIEnv *env = c->env;
    if (!env || !env->ExceptionCheck())
        return CheckException(env, c->stringMode, &c->errors);
    // The exception is taken and cleared first because the JNI calls that build the advice cannot
    // run while it is pending; it is thrown again afterwards so that CheckException posts it as
    // usual.
    JLocal<jthrowable> thr(env, env->ExceptionOccurred());
    env->ExceptionClear();
    const std::string advice = AdviceOf(c, thr);
    env->Throw(thr);
    const int rc = CheckException(env, c->stringMode, &c->errors);
    // The advice goes after the text of the chain's last record.
    ErrRec *last = c->errors.first;
    while (last && last->next)
        last = last->next;
    if (last && !advice.empty()) {
        const size_t used = strlen(last->message);
        // The advice follows the record's own text after a space (none when that text is empty),
        // and is cut to what the fixed message buffer still holds.
        snprintf(last->message + used, sizeof last->message - used, "%s%s", used ? " " : "", advice.c_str());
    }
    return rc;
}
