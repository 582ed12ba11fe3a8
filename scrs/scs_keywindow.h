// Key windows of mixed and dynamic cursors.
//
// A mixed or dynamic cursor holds only a window of key rows and moves it by
// running the keyset query again with a scrolling predicate: "the rows after
// (or before) this boundary row" in the order of the statement's ORDER BY,
// completed with the key columns so that every row has a unique place.  The
// routines here build that predicate, its select list and the order of its
// parameters from the key columns, the ORDER BY items and which boundary
// values are NULL, plan a RELATIVE move, and read the window: the keyset
// query of the read, kept prepared, run with the boundary values, its
// answer refilling the KeySet.
#pragma once
#include "scrs/scr_analyse.h"

#include <cstdint>
#include <string>
#include <vector>

// Directions of travel (fetch orientations).
enum : int16_t { KS_DIR_FORWARD = 1 /* SQL_FETCH_NEXT */, KS_DIR_BACKWARD = 4 /* SQL_FETCH_PRIOR */ };
// Predicate modes: exclusive from the far boundary row, exclusive from the
// near one, inclusive from the near one.
enum : int16_t { KS_MODE_FAR = 0, KS_MODE_NEAR = 1, KS_MODE_NEAR_INCLUSIVE = 3 };
// Where NULL values stand in the direction of travel.
enum : int { KS_NULLS_AFTER = 1, KS_NULLS_BEFORE = 2 };
// Boundary rows of the window (rows of keyWindow.bounds).
enum : int { KS_BOUND_FIRST = 0, KS_BOUND_LAST = 1 };

// The order a window scrolls in: the statement's ORDER BY items (none when
// it has no ORDER BY), then the key columns no item names (orderByMark 0),
// cut to sortKeyCount positions.  Items with `matched` set name a key column.
struct KsScrollOrder {
    const ScrColumnRef *keys = nullptr;
    uint32_t keyCount = 0;
    const OrderByColDesc *items = nullptr;
    uint32_t itemCount = 0;
    uint16_t sortKeyCount = 0;
    int32_t tableCount = 1;        // FROM tables: two or more qualify key names
    int16_t nullCollation = 0;     // SQL_NULL_COLLATION of the data source
};

// One parameter of the scrolling predicate, in marker order: the column of
// the keyset query's select list (and of keyWindow.bounds) holding its value,
// and the type to describe it with.
struct KsBoundaryParam {
    uint16_t selectCol;
    int16_t sqlType;
    int32_t columnSize;
    int16_t decimalDigits;
};

const char *ks_CompareOpGet(int16_t direction, int16_t mode, int desc);
int ks_BoundaryRowGet(int16_t direction, int16_t mode);
int ks_NullPlaceGet(int16_t direction, int desc, int16_t nullCollation);
int ks_NullsFollow(int16_t direction, int desc, int16_t nullCollation);

// For each scroll position, the select-list column holding its value.
// 0; ERR_GENERAL when the order is inconsistent (a matched item no key names, too
// few columns for sortKeyCount).
int ks_OrderByKeyPosMap(const KsScrollOrder &order, std::vector<uint16_t> *map);

// The keyset query's select list: every key column (qualified for two or
// more tables), then the non-key ORDER BY items among the scroll positions,
// ", " between them.  0, ERR_GENERAL.
int ks_ScrollSelectListBuild(const KsScrollOrder &order, std::string *out);

// Term t (1 .. sortKeyCount) of the predicate; boundaryNull[c] tells whether
// select-list column c of the boundary row is NULL.  0 and *kept = 1 with
// the term in *out, 0 and *kept = 0 when the term selects nothing, ERR_GENERAL for a
// bad term number, direction or mode.
int ks_ScrollPredicateBuild(const KsScrollOrder &order, uint16_t t, int16_t direction, int16_t mode,
                            const std::vector<bool> &boundaryNull, std::string *out, int *kept);

// The whole clause: " WHERE " (left out when the statement already has a
// WHERE and the clause follows it), "( ", the kept terms joined by " OR ",
// " )"; and the parameters in marker order.  0, ERR_GENERAL.
int ks_ScrollWhereBuild(const KsScrollOrder &order, int16_t direction, int16_t mode, int hasWhere,
                        const std::vector<bool> &boundaryNull, std::string *clause,
                        std::vector<KsBoundaryParam> *params);

// A RELATIVE move by offset from the first row of the window read last,
// which holds rowsInWindow rows, to a window of keysetSize rows.  The keyset
// query runs in `direction` with `mode` (inclusive for a refetch of the same
// window); `skip` rows of its result are passed over and the next `keep`
// rows form the new window.  Counts are 64-bit and a fetch takes at most
// KS_FETCH_CHUNK rows at once, so no jump wraps.  0; ERR_INVALID_KEYSET_SIZE for a keyset size
// below 1.
constexpr int64_t KS_FETCH_CHUNK = 65535;
struct KsRelativePlan {
    int16_t direction;
    int16_t mode;
    int64_t skip;
    int64_t keep;
};
int ks_RelativePlan(int32_t keysetSize, int32_t rowsInWindow, int32_t offset, KsRelativePlan *plan);

// ---- reading a key window ----

struct RowBlock;
struct ScsContext;

// The parameter row of the scrolling predicate: the values of the boundary
// row of keyWindow.bounds in marker order (NULL values of non-key ORDER BY items
// are written into the text and take no marker; direction 0: no scrolling
// predicate), followed by those of the last row the row limit lets the
// cursor reach (limit.lastRow), when there is one; NULL when there are no
// markers.  With sendParamTypes each parameter's type is appended to
// paramTypes.gen.  0, ERR_GENERAL, ERR_MEMORY_ALLOCATION.
int ks_BoundaryParamsMake(ScsContext *ctx, int16_t direction, int16_t mode, RowBlock **out);
// Fetches up to `rows` rows of the open result of `stmt` behind the rows of
// `into`, in pieces one fetch can carry (KS_FETCH_CHUNK), until the result
// ends; with `discard` the rows are dropped as they come.  *got counts them.
int ks_FetchRows(int stmt, int64_t rows, RowBlock *into, int discard, int64_t *got);
