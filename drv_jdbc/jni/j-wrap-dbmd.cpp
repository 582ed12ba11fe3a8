// DatabaseMetaData getters by name, the capability questions and
// Connection.isValid.
#include "drv_jdbc/jni/j-wrap-dbmd.h"

#include <cstring>

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/jni/j-wrapctx.h"

// Calls the named no-argument String getter and copies its text into buf. A failed call answers
// CheckException's number. After a successful call, a null buf or a size below 1 answers 0 with
// nothing written.
int jc_DatabaseMetaData_callString(DrvConn *c, jobject md, const char *method, char *buf,
                                   int32_t size)
{
    JCtx x = jctx(c);
    JLocal<jobject> value(x.env);
    if (jc_CallObjectMethod(x.env, md, nullptr, method, "()Ljava/lang/String;", value.out()) != 0)
        return CheckException(x.env, x.mode, x.chain);
    if (!buf || size < 1)
        return 0;
    // A null String zeroes the first size - 1 bytes, or the single byte when size is 1, so buf
    // reads as empty text.
    if (!value.get()) {
        std::memset(buf, 0, static_cast<size_t>(size > 1 ? size - 1 : 1));
        return 0;
    }
    JStringText view;
    if (jc_GetStringText(x.env, static_cast<jstring>(value.get()), &view, x.mode) != 0) {
        jc_ClearException(x.env);
        return ERR_GENERAL;
    }
    // At most size - 1 bytes are copied, leaving room for the NUL: with size 8 and a 12-byte text,
    // 7 bytes are copied and buf[7] ends them.
    int32_t n = view.length < size - 1 ? view.length : size - 1;
    if (n > 0 && view.chars)
        std::memcpy(buf, view.chars, static_cast<size_t>(n));
    buf[n < 0 ? 0 : n] = '\0';
    jc_ReleaseStringText(x.env, &view);
    return 0;
}

// Both getters hand the method name and its JNI signature to jctxScalar, which fills *out.
int jc_DatabaseMetaData_callBoolean(DrvConn *c, jobject md, const char *method, uint8_t *out)
{
    return jctxScalar(jctx(c), md, method, "()Z", out);
}

int jc_DatabaseMetaData_callInt(DrvConn *c, jobject md, const char *method, int32_t *out)
{
    return jctxScalar(jctx(c), md, method, "()I", out);
}

// The two java.sql.Types codes go to Java as jint arguments, in the order from, to.
int jc_DatabaseMetaData_supportsConvert(DrvConn *c, jobject md, uint8_t *out, int32_t fromType,
                                        int32_t toType)
{
    return jctxScalar(jctx(c), md, "supportsConvert", "(II)Z", out, static_cast<jint>(fromType),
                      static_cast<jint>(toType));
}

int jc_DatabaseMetaData_supportsTransactionIsolationLevel(DrvConn *c, jobject md, uint8_t *out,
                                                          int32_t level)
{
    return jctxScalar(jctx(c), md, "supportsTransactionIsolationLevel", "(I)Z", out,
                      static_cast<jint>(level));
}

int jc_Connection_isValid(DrvConn *c, jobject conn, int32_t seconds, uint8_t *out)
{
    return jctxScalar(jctx(c), conn, "isValid", "(I)Z", out, static_cast<jint>(seconds));
}
