// Parameter arrays as one JDBC batch: the sets of an INSERT, UPDATE or
// DELETE go to the server in one round trip, with the same rows stored, row
// counts, failing set and diagnostics as when each set runs by itself.
#pragma once
#include <cstdint>

struct DrvStmt;

// How the sets of a parameter array run.
enum class BatchWay {
    OneByOne,          // each set by itself (drvExecuteSets)
    InSavepoint,       // one batch in the application's transaction (manual commit)
    InOwnTransaction,  // one batch in a transaction of its own (autocommit)
};

// How the sets of the statement's parameters can run: as one batch when
// there is more than one set of input values held in the block (no long
// values, no values still to come) of a single INSERT, UPDATE or DELETE
// returning no rows; under manual commit in a savepoint, under autocommit in
// a transaction of its own, except on a read-only connection and in an XA
// branch.
BatchWay drvBatchWay(DrvStmt *s, int32_t sets);

// Runs the sets as one batch (way InSavepoint or InOwnTransaction).
// InSavepoint: inside a savepoint; when the batch fails, the savepoint is
// rolled back and the sets run one by one (drvExecuteSets), so the set that
// fails, the sets done before it and the diagnostic are those of the
// one-by-one run.  A cancelled batch, one past the array's query timeout
// or a lost connection stops at the first set.  InOwnTransaction: the
// connection goes to manual commit for the batch, which is committed as a
// whole; when the batch or its commit fails, the transaction is rolled back,
// autocommit comes back, and the sets run one by one under autocommit from
// the first, each committed by itself, as without a batch.  A batch
// cancelled on request, one past the array's query timeout (the whole array
// in the time SQL_QUERY_TIMEOUT gives the execution) or a lost connection is
// rolled back and stops at the first set.  Autocommit is back on every way
// out.  0 or the failure's number.
int drvExecuteBatched(DrvStmt *s, int32_t sets, BatchWay way);

// Whether a statement text is one statement without a RETURNING clause
// (quoted texts, quoted names and comments skipped).
bool drvBatchableText(const char *sql);
