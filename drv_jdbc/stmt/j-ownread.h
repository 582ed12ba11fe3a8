// Reads the driver makes for itself (catalog functions, information items
// answered by the server) leave no transaction behind that the application
// did not begin.
#pragma once

struct DrvConn;

// For its life, a connection in manual-commit mode with no transaction open
// runs in autocommit, so that a read begins no transaction; where the
// application's transaction is open (or an XA branch is active) the read
// joins it.  Posts nothing: a step that fails leaves the connection as it was.
class OwnReadScope {
public:
    explicit OwnReadScope(DrvConn *c);
    ~OwnReadScope();
    OwnReadScope(const OwnReadScope &) = delete;
    OwnReadScope &operator=(const OwnReadScope &) = delete;

private:
    DrvConn *c_;
    bool switched_ = false;
};

// Whether the JDBC connection is in manual-commit mode with no transaction
// open (the JDBC driver's transaction state IDLE); false when it cannot tell.
bool drvNoTransactionOpen(DrvConn *c);

// The JDBC driver's transaction state of the connection: 0 IDLE (none open,
// as always between statements under autocommit), 1 OPEN, 2 FAILED (ended
// by an error, waiting for its rollback); -1 when it cannot be read.  Cheap
// enough for every execution; no exception is left pending, and one
// pending on entry is kept.
int drvTransactionState(DrvConn *c);
