// Time limits of a connection: the login timeout, which bounds DRV_Connect,
// and the connection timeout, which bounds the connection's own requests to
// the server (commit, rollback, the attributes sent to it, the liveness
// check).  Both run out as HYT00.
#pragma once
#include <cstdint>
#include <string>

struct DrvConn;
struct ErrChain;

// The data-source property text of a login bounded to `seconds` (0: no
// limit): the JDBC driver's loginTimeout, connectTimeout, socketTimeout and
// sslResponseTimeout, then `props` (may be NULL), whose own items are set
// later and so win.  (Where the driver's kept threads bound the login,
// j-login.h, the data source's loginTimeout is set to 0 before it.)
std::string jc_LoginProperties(uint32_t seconds, const char *props);
// Whether a data-source property text sets the property (its first letter
// in either case, as the setter names it).
bool jc_PropertyGiven(const char *props, const char *name);

// Milliseconds of a monotonic clock.
int64_t jc_NowMs();
// After a request that began at startMs under a limit of `seconds` failed
// with rc: when the time had run out and the failure is the link's (a
// SQLSTATE of class 08 on the chain), puts HYT00 "Timeout expired" in front
// of the chain and answers ERR_TIMEOUT_EXPIRED; otherwise rc.
int jc_TimeoutOf(ErrChain *chain, int rc, int64_t startMs, uint32_t seconds);

// The connection timeout over one request of the connection: the JDBC
// connection's network timeout lowered to it for the life of the guard (the
// JDBC driver ends the session when a wait runs out).  Nothing without a
// connection timeout.
class ConnRequestLimit {
public:
    explicit ConnRequestLimit(DrvConn *c);
    ~ConnRequestLimit();
    ConnRequestLimit(const ConnRequestLimit &) = delete;
    ConnRequestLimit &operator=(const ConnRequestLimit &) = delete;
    // The request's answer: rc, or ERR_TIMEOUT_EXPIRED when the limit ran out.
    int finish(int rc) const;

private:
    DrvConn *c_;
    bool set_ = false;
    int32_t previousMs_ = 0;
    int64_t startMs_ = 0;
};
