// Login and connection timeouts.
#include "drv_jdbc/connect/j-limits.h"

#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/connect/j-factory.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/errnum.h"

#include <strings.h>
#include <time.h>

#include <climits>
#include <cstring>

std::string jc_LoginProperties(uint32_t seconds, const char *props)
{
    std::string text;
    if (seconds > 0) {
        // The login as a whole (the JDBC driver gives up waiting for it), the
        // TCP connect and every wait for the server's answer while logging in
        // (so that a login it gave up on ends soon after), the wait for the
        // answer to the TLS request included (the JDBC driver's own 5 s bound
        // of it would end a longer login early, as a failed connect).
        const uint32_t s = seconds > INT32_MAX ? INT32_MAX : seconds;
        const std::string n = std::to_string(s);
        const std::string ms = std::to_string(s > INT32_MAX / 1000 ? INT32_MAX : s * 1000);
        text = "loginTimeout=" + n + ";connectTimeout=" + n + ";socketTimeout=" + n + ";sslResponseTimeout=" + ms;
    } else {
        // No limit: the JDBC driver's own bounds of the TCP connect and of the
        // answer to the TLS request go too.
        text = "loginTimeout=0;connectTimeout=0;sslResponseTimeout=0";
    }
    if (props && *props)
        text += std::string(";") + props;
    return text;
}

bool jc_PropertyGiven(const char *props, const char *name)
{
    PropertySlot *list = jc_ParsePropertyList(props);
    bool given = false;
    for (int i = 0; list && i < PROP_MAX_ITEMS && list[i].name && !given; ++i) {
        const char *item = list[i].name;
        while (*item == ' ' || *item == '\t')
            ++item;
        given = strcasecmp(item, name) == 0;
    }
    jc_FreePropertyList(list);
    return given;
}

int64_t jc_NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int jc_TimeoutOf(ErrChain *chain, int rc, int64_t startMs, uint32_t seconds)
{
    if (rc == 0 || seconds == 0 || jc_NowMs() - startMs < static_cast<int64_t>(seconds) * 1000 - 50)
        return rc;
    if (!errHasStateClass(chain, "08"))
        return rc;
    errPrepend(chain, errNewByCode(ERR_TIMEOUT_EXPIRED));
    return ERR_TIMEOUT_EXPIRED;
}

ConnRequestLimit::ConnRequestLimit(DrvConn *c) : c_(c), startMs_(jc_NowMs())
{
    if (!c->connectionTimeout || !c->connection)
        return;
    int32_t previous = 0;
    const int64_t wanted = static_cast<int64_t>(c->connectionTimeout) * 1000;
    const int32_t ms = static_cast<int32_t>(wanted > INT32_MAX ? INT32_MAX : wanted);
    if (jc_Connection_getNetworkTimeout(c, c->connection, &previous) != 0) {
        errClear(&c->errors);
        return;
    }
    if (previous > 0 && previous <= ms)
        return;  // a shorter bound of the application's own holds
    if (jc_Connection_setNetworkTimeout(c, c->connection, ms) != 0) {
        errClear(&c->errors);
        return;
    }
    previousMs_ = previous;
    set_ = true;
}

ConnRequestLimit::~ConnRequestLimit()
{
    if (!set_)
        return;
    // The request's own diagnostics stay: a failure to put the bound back
    // (the session ended) says nothing new.
    ErrChainHold hold(&c_->errors);
    jc_Connection_setNetworkTimeout(c_, c_->connection, previousMs_);
}

int ConnRequestLimit::finish(int rc) const
{
    return c_->connectionTimeout ? jc_TimeoutOf(&c_->errors, rc, startMs_, c_->connectionTimeout) : rc;
}
