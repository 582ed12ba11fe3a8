// Key windows of mixed and dynamic cursors: the scrolling predicate and
// RELATIVE moves, the keyset query of a read with the parameter row of its
// boundary values, and the read that refills the KeySet with the window's
// keys.
#include "odbc/contract/drv_items.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/contract/rowblock.h"
#include "scrs/sc_check.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_keyset.h"
#include "scrs/scs_keywindow.h"
#include "scrs/scs_owners.h"
#include "util/log.h"
#include "util/strutil.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- scrolling predicates and RELATIVE moves ----

namespace {

bool validDirection(int16_t d) { return d == KS_DIR_FORWARD || d == KS_DIR_BACKWARD; }
bool validMode(int16_t m) { return m == KS_MODE_FAR || m == KS_MODE_NEAR || m == KS_MODE_NEAR_INCLUSIVE; }

// Number of ORDER BY items among the scroll positions.
uint32_t itemsInOrder(const KsScrollOrder &o)
{
    return o.items ? std::min<uint32_t>(o.itemCount, o.sortKeyCount) : 0;
}

// The u-th key column (from 0) that no ORDER BY item names, or NULL.
const ScrColumnRef *unnamedKey(const KsScrollOrder &o, uint32_t u)
{
    for (uint32_t k = 0; k < o.keyCount; ++k) {
        const bool named = o.items && o.keys[k].orderByMark != 0;
        if (!named && u-- == 0)
            return &o.keys[k];
    }
    return nullptr;
}

std::string qualified(const KsScrollOrder &o, const ScrColumnRef *col)
{
    char *q = scs_p_QualifyColName(o.tableCount, col);
    std::string s = q ? q : "";
    free(q);
    return s;
}

}  // namespace

const char *ks_CompareOpGet(int16_t direction, int16_t mode, int desc)
{
    bool greater = !desc;
    if (direction == KS_DIR_BACKWARD)
        greater = !greater;
    if (mode == KS_MODE_NEAR_INCLUSIVE)
        return greater ? ">=" : "<=";
    return greater ? ">" : "<";
}

int ks_BoundaryRowGet(int16_t direction, int16_t mode)
{
    const bool near = mode == KS_MODE_NEAR || mode == KS_MODE_NEAR_INCLUSIVE;
    if (near)
        return direction == KS_DIR_FORWARD ? KS_BOUND_FIRST : KS_BOUND_LAST;
    return direction == KS_DIR_FORWARD ? KS_BOUND_LAST : KS_BOUND_FIRST;
}

int ks_NullPlaceGet(int16_t direction, int desc, int16_t nullCollation)
{
    bool after;
    switch (nullCollation) {
    case SQL_NC_HIGH: after = !desc; break;
    case SQL_NC_LOW: after = desc != 0; break;
    case SQL_NC_START: after = false; break;
    default: after = true; break;   // SQL_NC_END and anything unknown
    }
    if (direction == KS_DIR_BACKWARD)
        after = !after;
    return after ? KS_NULLS_AFTER : KS_NULLS_BEFORE;
}

int ks_NullsFollow(int16_t direction, int desc, int16_t nullCollation)
{
    return ks_NullPlaceGet(direction, desc, nullCollation) == KS_NULLS_AFTER ? 1 : 0;
}

int ks_OrderByKeyPosMap(const KsScrollOrder &o, std::vector<uint16_t> *map)
{
    if (!map)
        return SC_ERR_GENERAL;
    map->clear();
    const uint32_t nItems = itemsInOrder(o);
    uint32_t nonKeyBefore = 0;
    for (uint32_t i = 0; i < nItems; ++i) {
        if (o.items[i].matched) {
            uint32_t k = 0;
            while (k < o.keyCount && o.keys[k].orderByMark != i + 1)
                ++k;
            if (k == o.keyCount)
                return SC_ERR_GENERAL;
            map->push_back(static_cast<uint16_t>(k));
        } else {
            map->push_back(static_cast<uint16_t>(o.keyCount + nonKeyBefore++));
        }
    }
    for (uint32_t p = nItems; p < o.sortKeyCount; ++p) {
        const ScrColumnRef *key = unnamedKey(o, p - nItems);
        if (!key)
            return SC_ERR_GENERAL;
        map->push_back(static_cast<uint16_t>(key - o.keys));
    }
    return 0;
}

int ks_ScrollSelectListBuild(const KsScrollOrder &o, std::string *out)
{
    if (!out || o.keyCount == 0)
        return SC_ERR_GENERAL;
    out->clear();
    for (uint32_t k = 0; k < o.keyCount; ++k) {
        if (k)
            *out += ", ";
        *out += qualified(o, &o.keys[k]);
    }
    const uint32_t nItems = itemsInOrder(o);
    for (uint32_t i = 0; i < nItems; ++i) {
        if (!o.items[i].matched) {
            *out += ", ";
            *out += o.items[i].text;
        }
    }
    return 0;
}

// One term: positions 1 .. t-1 equal the boundary row, position t lies
// beyond it.  Only the last term of an inclusive predicate compares with
// ">=" / "<=": its position is a key column, so equality there is the
// boundary row itself.  An inclusive comparison at an earlier position
// would also take the rows that tie there but come before the boundary row.
static int buildTerm(const KsScrollOrder &o, const std::vector<uint16_t> &map, uint16_t t, int16_t direction,
                     int16_t mode, const std::vector<bool> &boundaryNull, std::string *text, int *kept,
                     std::vector<KsBoundaryParam> *params)
{
    int16_t termMode = mode;
    if (mode == KS_MODE_NEAR_INCLUSIVE && t != o.sortKeyCount)
        termMode = KS_MODE_NEAR;
    const uint32_t nItems = itemsInOrder(o);
    std::string s;
    std::vector<KsBoundaryParam> ps;
    *kept = 1;
    for (uint32_t i = 1; i <= std::min<uint32_t>(t, nItems); ++i) {
        const OrderByColDesc &item = o.items[i - 1];
        const uint16_t col = map[i - 1];
        const bool nonKey = !item.matched;
        if (col >= boundaryNull.size())
            return SC_ERR_GENERAL;
        const bool isNull = nonKey && boundaryNull[col];
        const KsBoundaryParam p{col, item.sqlType, item.columnSize, item.decimalDigits};
        const std::string name = item.text;
        if (i < t) {
            if (isNull) {
                s += name + " IS NULL AND ";
            } else {
                s += name + " = ? AND ";
                ps.push_back(p);
            }
            continue;
        }
        const char *op = ks_CompareOpGet(direction, termMode, item.desc);
        if (!isNull) {
            if (nonKey && ks_NullsFollow(direction, item.desc, o.nullCollation))
                s += " (" + name + " " + op + " ? OR " + name + " IS NULL) ";
            else
                s += name + " " + op + " ? ";
            ps.push_back(p);
        } else if (ks_NullPlaceGet(direction, item.desc, o.nullCollation) == KS_NULLS_BEFORE) {
            s += name + " IS NOT NULL ";
        } else {
            *kept = 0;
            text->clear();
            return 0;
        }
    }
    for (uint32_t p = nItems + 1; p <= t; ++p) {
        const ScrColumnRef *key = unnamedKey(o, p - nItems - 1);
        if (!key)
            return SC_ERR_GENERAL;
        s += qualified(o, key) + " ";
        s += p < t ? std::string("= ? AND ") : std::string(ks_CompareOpGet(direction, termMode, 0)) + " ? ";
        ps.push_back({map[p - 1], key->sqlType, key->columnSize, key->decimalDigits});
    }
    *text = s;
    if (params)
        params->insert(params->end(), ps.begin(), ps.end());
    return 0;
}

int ks_ScrollPredicateBuild(const KsScrollOrder &o, uint16_t t, int16_t direction, int16_t mode,
                            const std::vector<bool> &boundaryNull, std::string *out, int *kept)
{
    if (!out || !kept || t < 1 || t > o.sortKeyCount || !validDirection(direction) || !validMode(mode))
        return SC_ERR_GENERAL;
    std::vector<uint16_t> map;
    if (int rc = ks_OrderByKeyPosMap(o, &map))
        return rc;
    return buildTerm(o, map, t, direction, mode, boundaryNull, out, kept, nullptr);
}

int ks_ScrollWhereBuild(const KsScrollOrder &o, int16_t direction, int16_t mode, int hasWhere,
                        const std::vector<bool> &boundaryNull, std::string *clause,
                        std::vector<KsBoundaryParam> *params)
{
    if (!clause || !params || o.sortKeyCount == 0 || !validDirection(direction) || !validMode(mode))
        return SC_ERR_GENERAL;
    std::vector<uint16_t> map;
    if (int rc = ks_OrderByKeyPosMap(o, &map))
        return rc;
    params->clear();
    std::string terms;
    int keptAny = 0;
    for (uint16_t t = 1; t <= o.sortKeyCount; ++t) {
        std::string term;
        int kept = 0;
        if (int rc = buildTerm(o, map, t, direction, mode, boundaryNull, &term, &kept, params))
            return rc;
        if (!kept)
            continue;
        if (keptAny)
            terms += " OR ";
        terms += term;
        keptAny = 1;
    }
    if (!keptAny)
        return SC_ERR_GENERAL;
    *clause = (hasWhere ? std::string() : std::string(" WHERE ")) + "( " + terms + " )";
    return 0;
}

int ks_RelativePlan(int32_t keysetSize, int32_t rowsInWindow, int32_t offset, KsRelativePlan *plan)
{
    if (!plan)
        return SC_ERR_GENERAL;
    if (keysetSize < 1)
        return ERR_INVALID_KEYSET_SIZE;
    const int64_t K = keysetSize;
    // The window read last may hold more or fewer rows than a window of
    // this size (the rowset size changed); an empty one counts as full.
    const int64_t H = rowsInWindow > 0 ? rowsInWindow : K;
    const int64_t v = offset;
    const int64_t a = v < 0 ? -v : v;   // 64-bit: INT32_MIN has a magnitude too
    plan->direction = v < 0 ? KS_DIR_BACKWARD : KS_DIR_FORWARD;
    plan->keep = K;
    if (v == 0) {
        plan->mode = KS_MODE_NEAR_INCLUSIVE;
        plan->skip = 0;
    } else if (v > 0 && a >= H) {
        plan->mode = KS_MODE_FAR;      // after the window's last row
        plan->skip = a - H;
    } else if (v > 0) {
        plan->mode = KS_MODE_NEAR;     // after its first row
        plan->skip = a - 1;
    } else if (a >= K) {
        plan->mode = KS_MODE_FAR;      // before its first row
        plan->skip = a - K;
    } else if (H < K) {
        // Back from the window's last row, itself included: the rows after
        // it are not known to exist.
        plan->mode = KS_MODE_NEAR_INCLUSIVE;
        plan->skip = std::max<int64_t>(0, H + a - K);
        plan->keep = std::min<int64_t>(K, H + a);
    } else {
        plan->mode = KS_MODE_NEAR;     // before its last row
        plan->skip = H - 1 + a - K;
    }
    return 0;
}

// ---- reading a key window ----

namespace {

const char SRC[] = "ks";

// The order the windows of the context's cursor scroll in.
KsScrollOrder scrollOrder(const ScsContext *ctx)
{
    KsScrollOrder o;
    o.keys = ctx->keyCols ? ctx->keyCols->data() : nullptr;
    o.keyCount = ctx->keyCols ? ctx->keyCols->size() : 0;
    const bool ordered = (ctx->clauseFlags & SCR_CF_ORDER_BY) && ctx->orderByCols && ctx->orderByCols->size();
    o.items = ordered ? ctx->orderByCols->data() : nullptr;
    o.itemCount = ordered ? ctx->orderByCols->size() : 0;
    o.sortKeyCount = ctx->sortKeyCount;
    o.tableCount = ctx->fromTables ? static_cast<int32_t>(ctx->fromTables->size()) : 1;
    o.nullCollation = ctx->source.nullCollation;
    return o;
}

// Which columns of a row of keyWindow.bounds are NULL.
std::vector<bool> boundaryNulls(const RowBlock *bounds, int row)
{
    std::vector<bool> isNull(bounds->columnsUsed);
    for (uint16_t c = 0; c < bounds->columnsUsed; ++c)
        isNull[c] = bounds->columns[c].indicators[row] == RB_IND_NULL;
    return isNull;
}

// The rows a read's keyset query asks the server for: those it skips and
// those it keeps (at least one); 0 when that does not fit a row limit.
int32_t readRows(int64_t rows) { return rows > 0 && rows <= INT32_MAX ? static_cast<int32_t>(rows) : 0; }

// The bound a keyset query's text puts on its answer for a read of `rows`
// rows: the next power of two, so that the server plans for a few rows while
// reads of nearby sizes share a text (the statement's row limit still stops
// the answer at `rows`).  0 (no bound) stays 0.
int32_t textRows(int32_t rows)
{
    if (rows <= 0 || rows > (1 << 30))
        return rows;
    int32_t bound = 1;
    while (bound < rows)
        bound <<= 1;
    return bound;
}

} // namespace

namespace {

// The parameters taken from one row: the values of its select-list columns
// that the markers of a predicate name.
struct ParamPiece {
    const RowBlock *rows;
    int row;
    std::vector<KsBoundaryParam> params;
};

// The predicate that keeps a read within the last row the row limit lets
// the cursor reach ("( " terms " )", the row itself included), and the
// parameters it takes from that row; `has` false when there is no such row.
struct LimitClause {
    bool has = false;
    std::string clause;
    ParamPiece piece{};
};
int limitClause(const ScsContext *ctx, LimitClause *out)
{
    out->has = ctx->limit.lastRow && ctx->limit.lastRow->rowsUsed > 0;
    if (!out->has)
        return 0;
    out->piece.rows = ctx->limit.lastRow;
    out->piece.row = 0;
    return ks_ScrollWhereBuild(scrollOrder(ctx), KS_DIR_BACKWARD, KS_MODE_NEAR_INCLUSIVE, 1,
                               boundaryNulls(ctx->limit.lastRow, 0), &out->clause, &out->piece.params);
}

// The scrolling predicate from the boundary row of the last window that a
// read in `direction` with `mode` starts from ("( " terms " )"), and the
// parameters it takes from that row.  0, or ERR_GENERAL without boundary rows.
int boundaryClause(const ScsContext *ctx, int16_t direction, int16_t mode, std::string *clause, ParamPiece *piece)
{
    const RowBlock *bounds = ctx->keyWindow.bounds;
    if (!bounds || bounds->rowsUsed < 1)
        return SC_ERR_GENERAL;
    piece->rows = bounds;
    piece->row = ks_BoundaryRowGet(direction, mode) == KS_BOUND_FIRST ? 0 : bounds->rowsUsed - 1;
    return ks_ScrollWhereBuild(scrollOrder(ctx), direction, mode, 1, boundaryNulls(bounds, piece->row), clause,
                               &piece->params);
}

// The predicates of one read, made once and shared by the source of its
// query's text, the text and the parameter row: the scrolling predicate
// (`scrolls` false for a read from an end, direction 0) with the parameters
// it takes, and the bound of the row limit's last row.
struct ReadClauses {
    bool scrolls = false;
    std::string scroll;
    ParamPiece scrollPiece{};
    LimitClause limit;
};
int readClausesMake(const ScsContext *ctx, int16_t direction, int16_t mode, ReadClauses *out)
{
    if (direction != 0) {
        out->scrolls = true;
        if (int rc = boundaryClause(ctx, direction, mode, &out->scroll, &out->scrollPiece))
            return rc;
    }
    return limitClause(ctx, &out->limit);
}

// The direction a read of `orientation` scrolls in from a boundary row: 0
// for FIRST and LAST, which start at an end.
int16_t directionOf(int16_t orientation)
{
    return orientation == SQL_FETCH_PRIOR ? KS_DIR_BACKWARD : orientation == SQL_FETCH_NEXT ? KS_DIR_FORWARD : 0;
}

// One parameter column per marker of the pieces, in their order, each the
// value of its row; with sendParamTypes each also appends its type to
// paramTypes.gen.  *out stays NULL when there are no markers.
int piecesParamsMake(ScsContext *ctx, const std::vector<ParamPiece> &pieces, RowBlock **out)
{
    size_t total = 0;
    for (const ParamPiece &pc : pieces)
        total += pc.params.size();
    if (total > 0xFFFF)
        return SC_ERR_GENERAL;
    if (total == 0)
        return 0;
    BlockOwner p(KS_BlockNew());
    if (!p || RB_Init(p.get(), static_cast<uint16_t>(total)) != 0)
        return ERR_MEMORY_ALLOCATION;
    int col = 0;
    std::vector<ScrColumnRef> types;
    for (const ParamPiece &pc : pieces) {
        // The row alone, then its values.
        BlockOwner one;
        int rc = RB_NewLike(one.out(), pc.rows, 1);
        if (rc == 0)
            rc = RB_CopyRow(one.get(), const_cast<RowBlock *>(pc.rows), 0, pc.row, 0);
        if (rc != 0)
            return rc;
        for (const KsBoundaryParam &bp : pc.params) {
            if (bp.selectCol >= one->columnsUsed)
                return SC_ERR_GENERAL;
            // A column is used from its copy on: a copy grows the block's
            // used columns, which then all have their type.
            p->columns[col].valueType = one->columns[bp.selectCol].valueType;
            p->columns[col].width = one->columns[bp.selectCol].width;
            p->columnsUsed = static_cast<uint16_t>(col + 1);
            if ((rc = RB_CopyColumn(p.get(), one.get(), col, bp.selectCol)) != 0)
                return rc;
            ScrColumnRef t{};
            t.sqlType = bp.sqlType;
            t.columnSize = bp.columnSize;
            t.decimalDigits = bp.decimalDigits;
            types.push_back(t);
            ++col;
        }
    }
    if (ctx->source.sendParamTypes)
        if (int rc = scs_p_AddParamDescs(ctx, types.data(), static_cast<uint32_t>(types.size()), 0))
            return rc;
    *out = p.release();
    return 0;
}

// The parameter row of a read's clauses (ks_BoundaryParamsMake).
int readParamsMake(ScsContext *ctx, const ReadClauses &c, RowBlock **out)
{
    std::vector<ParamPiece> pieces;
    if (c.scrolls)
        pieces.push_back(c.scrollPiece);
    if (c.limit.has)
        pieces.push_back(c.limit.piece);
    return piecesParamsMake(ctx, pieces, out);
}

} // namespace

int ks_BoundaryParamsMake(ScsContext *ctx, int16_t direction, int16_t mode, RowBlock **out)
{
    if (!ctx || !out)
        return SC_ERR_GENERAL;
    *out = nullptr;
    ReadClauses c;
    if (int rc = readClausesMake(ctx, direction, mode, &c))
        return rc;
    return readParamsMake(ctx, c, out);
}

namespace {

// Fills the statement's marker with `clause` for good; unless the text is
// final, the clause `place` holds is then analysed as the statement's own.
int clausePut(ScrAnalysedSql *sql, const std::string &clause, int place, bool final)
{
    if (int rc = SCR_MarkerSet(sql, clause.c_str()))
        return rc;
    return final ? 0 : SCR_ClauseAnalyse(sql, place);
}

// A read backward runs the order turned round: its text is made once that is done.
bool backward(int16_t orientation) { return orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_LAST; }

// Puts the scrolling predicate of a read's clauses (and the bound of
// limit.lastRow) into the statement's WHERE and makes its parameter row;
// unless the text is `final`, the WHERE is analysed as the statement's own.
// 0; ERR_GENERAL for clauses of a read from an end.
int scrollWhereSet(ScsContext *ctx, ScrAnalysedSql *sql, const ReadClauses &c, bool final, RowBlock **params)
{
    if (!c.scrolls)
        return SC_ERR_GENERAL;
    if (int rc = SCR_WhereMark(sql))
        return rc;
    std::string clause = ((sql->flags & SCR_CF_WHERE) ? "" : " WHERE ") + c.scroll;
    if (c.limit.has)
        clause += " AND " + c.limit.clause;
    if (int rc = clausePut(sql, clause, SQLK_WHERE_HOLDER, final))
        return rc;
    return readParamsMake(ctx, c, params);
}

// Makes the keyset query of a window in the statement's tree: the select list
// of the scroll order, for NEXT and PRIOR the predicate, and the bound of
// limit.lastRow when there is one (*params their parameter row, else NULL);
// a backward read's clauses are analysed, so that its order can be turned.
int scrollSelectBuild(ScsContext *ctx, ScrAnalysedSql *sql, int16_t orientation, const ReadClauses &c,
                      RowBlock **params)
{
    *params = nullptr;
    std::string list;
    if (int rc = ks_ScrollSelectListBuild(scrollOrder(ctx), &list))
        return rc;
    if (int rc = SCR_SelectListMark(sql))
        return rc;
    const bool ends = orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST;
    const bool final = !backward(orientation);
    if (int rc = clausePut(sql, list, SQLK_SELECT_LIST, ends && !c.limit.has && final))
        return rc;
    if (ends && !c.limit.has)
        return 0;
    if (ends) {
        // The first and the last rows a read reaches lie within the limit row.
        if (int rc = SCR_WhereMark(sql))
            return rc;
        const std::string where = ((sql->flags & SCR_CF_WHERE) ? "" : " WHERE ") + c.limit.clause;
        if (int rc = clausePut(sql, where, SQLK_WHERE_HOLDER, final))
            return rc;
        return readParamsMake(ctx, c, params);
    }
    return scrollWhereSet(ctx, sql, c, final, params);
}

} // namespace

int ks_FetchRows(int stmt, int64_t rows, RowBlock *into, int discard, int64_t *got)
{
    if (!got || (!discard && !into))
        return SC_ERR_GENERAL;
    *got = 0;
    while (*got < rows) {
        const int64_t ask = std::min<int64_t>(rows - *got, KS_FETCH_CHUNK);
        BlockRows piece;
        int rc = ScsLower()->Fetch(stmt, static_cast<uint16_t>(ask), &piece.rows);
        const int32_t n = rc == 0 ? piece.rows.rowsUsed : 0;
        if (rc == 0 && n > 0 && !discard) {
            if (into->columnsUsed == 0 && into->rowsUsed == 0) {
                RB_Free(into);
                *into = piece.rows;
                piece.rows = RowBlock{};
            } else {
                rc = RB_AppendRows(into, &piece.rows);
            }
        }
        if (rc != 0)
            return rc;
        *got += n;
        if (n == 0)
            break;
    }
    return 0;
}

namespace {

// The kind of read a keyset query serves (the first of its KS_KEY_TEXTS
// slots is kind * KS_KEY_TEXTS).
int keyQueryKind(int16_t orientation, int16_t mode)
{
    const bool from = mode == KS_MODE_NEAR_INCLUSIVE;
    switch (orientation) {
    case SQL_FETCH_FIRST: return 0;
    case SQL_FETCH_LAST: return 1;
    case SQL_FETCH_NEXT: return from ? 4 : 2;
    default: return from ? 5 : 3;
    }
}

// The kept query of the read's kind made from `source`, else the slot of
// that kind to prepare it in: an empty one, or the one unused longest.
KsKeyQuery &keyQuerySlot(ScsContext *ctx, int16_t orientation, int16_t mode, const std::string &source)
{
    KsKeyQuery *kind = &ctx->keyWindow.queries[keyQueryKind(orientation, mode) * KS_KEY_TEXTS];
    KsKeyQuery *pick = kind;
    for (KsKeyQuery *q = kind; q != kind + KS_KEY_TEXTS; ++q) {
        if (!q->source.empty() && q->source == source) {
            pick = q;
            break;
        }
        if (pick->source.empty())
            continue;
        if (q->source.empty() || q->lastUse < pick->lastUse)
            pick = q;
    }
    pick->lastUse = ++ctx->keyWindow.queryUses;
    return *pick;
}

void sourcePiece(std::string *out, const std::string &piece)
{
    *out += std::to_string(piece.size());
    *out += ':';
    *out += piece;
}

// What the text of a read's keyset query is made from: the statement, the
// orientation, the select list of the scroll order, the read's clauses (the
// NULL values of the boundary row shape its predicate) and the rows it asks
// for.  Equal sources make equal texts.  0 or ERR_GENERAL.
int keyQuerySource(const ScsContext *ctx, int16_t orientation, const ReadClauses &c, int32_t rows, std::string *out)
{
    std::string list;
    if (int rc = ks_ScrollSelectListBuild(scrollOrder(ctx), &list))
        return rc;
    out->clear();
    sourcePiece(out, c.limit.clause);
    sourcePiece(out, ctx->stmtText);
    sourcePiece(out, std::to_string(orientation) + (ctx->source.noCatalogs ? "q" : "Q"));
    sourcePiece(out, list);
    sourcePiece(out, c.scroll);
    sourcePiece(out, std::to_string(textRows(rows)));
    return 0;
}

// Makes the text of a read's keyset query in the keysetAnalysis, on the one
// analysis of the statement's text (each clause added is analysed alone): the
// statement ordered by its keys as well, its select list and predicate
// (*params the boundary values), the order reversed for a backward read.
// 0 or the analyser's number.
int keyQueryBuild(ScsContext *ctx, int16_t orientation, const ReadClauses &c, RowBlock **params)
{
    ScrAnalysedSql *sql = &ctx->keysetAnalysis;
    int rc = SCR_AnalyseSQL(sql, ctx->stmtText, 1, static_cast<int>(ctx->source.noCatalogs));
    if (rc != 0) {
        scs_p_AnalysisFailureLog(SRC, ctx->stmtText, sql);
        return rc;
    }
    std::string order;
    if ((rc = ks_OrderByKeysClause(sql, ctx, &order)) != 0 ||
        (rc = clausePut(sql, order, SQLK_ORDER_BY_HOLDER, false)) != 0)
        return rc;
    BlockOwner made;
    if ((rc = scrollSelectBuild(ctx, sql, orientation, c, made.out())) != 0)
        return rc;
    if (backward(orientation) && (rc = SCR_OrderByInvert(sql)) != 0)
        return rc;
    if (!(sql->echo = STR_Dup(sql->tree->text)))
        return ERR_MEMORY_ALLOCATION;
    *params = made.release();
    return 0;
}

// The statement of a read's keyset query, prepared with its text, which
// asks for about `rows` rows (0 all; textRows): the server plans for as
// few as the read takes, whatever it knows of the table.  The read's clauses
// are made once; only the boundary values (*params) are made when a kept
// statement holds that text already.  0, ERR_GENERAL when no statement can
// be had, the analyser's or the back end's number.
int keyQueryReady(ScsContext *ctx, int16_t orientation, int16_t mode, int32_t rows, int *stmt, BlockOwner *params)
{
    ReadClauses c;
    if (int rc = readClausesMake(ctx, directionOf(orientation), mode, &c))
        return rc;
    std::string source;
    if (int rc = keyQuerySource(ctx, orientation, c, rows, &source))
        return rc;
    KsKeyQuery &q = keyQuerySlot(ctx, orientation, mode, source);
    if (!q.stmt) {
        int h = 0;
        if (ScsLower()->AllocStmt(static_cast<int>(ctx->drvConn), &h) != 0)
            return SC_ERR_GENERAL;
        scs_p_RowLimitSet(h, -1);
        q.stmt = static_cast<uint32_t>(h);
    }
    *stmt = static_cast<int>(q.stmt);
    if (source == q.source)
        return readParamsMake(ctx, c, params->out());
    q.source.clear();
    if (int rc = keyQueryBuild(ctx, orientation, c, params->out()))
        return rc;
    const char *made = ks_RewrittenText(&ctx->keysetAnalysis);
    std::string text = made ? made : "";
    if (rows > 0)
        text += " LIMIT " + std::to_string(textRows(rows));
    if (int rc = ScsLower()->Prepare(*stmt, text.c_str(), nullptr, 0, nullptr)) {
        params->reset();
        ScsLower()->CloseCursor(*stmt);
        return rc;
    }
    q.source = std::move(source);
    return 0;
}

// How a read makes its key window: the kind of read and its predicate
// (orientation, mode), the rows of the answer skipped and kept, and whether
// the answer runs backward.
struct WindowPlan {
    int32_t size = 0;          // the window's rows: the keyset size, or the rowset size
    int16_t orientation = 0;   // NEXT, PRIOR, FIRST or LAST
    int16_t mode = KS_MODE_FAR;
    int64_t skip = 0;
    int64_t want = 0;
    bool backward = false;
};

// The plan of a read by orientation (RELATIVE becomes NEXT or PRIOR past the
// rows it skips).  0, ERR_GENERAL for another orientation, or the relative
// plan's number.
int windowPlanMake(const ScsContext *ctx, int16_t orientation, int32_t offset, WindowPlan *plan)
{
    plan->size = ctx->opts.keysetSize > 0 ? ctx->opts.keysetSize : ctx->opts.rowsetSize;
    plan->orientation = orientation;
    plan->want = plan->size;
    if (orientation == SQL_FETCH_RELATIVE) {
        KsRelativePlan relative{};
        if (int rc = ks_RelativePlan(plan->size, ctx->keySet->keyRows->rowsUsed, offset, &relative))
            return rc;
        plan->orientation = relative.direction == KS_DIR_BACKWARD ? SQL_FETCH_PRIOR : SQL_FETCH_NEXT;
        plan->mode = relative.mode;
        plan->skip = relative.skip;
        plan->want = relative.keep;
    } else if (orientation != SQL_FETCH_NEXT && orientation != SQL_FETCH_PRIOR && orientation != SQL_FETCH_FIRST &&
               orientation != SQL_FETCH_LAST) {
        return SC_ERR_GENERAL;
    }
    // A move from a window needs its boundary rows; without them the move
    // starts at the end it heads away from.
    const int16_t o = plan->orientation;
    if ((o == SQL_FETCH_NEXT || o == SQL_FETCH_PRIOR) && (!ctx->keyWindow.bounds || ctx->keyWindow.bounds->rowsUsed < 1)) {
        plan->orientation = o == SQL_FETCH_NEXT ? SQL_FETCH_FIRST : SQL_FETCH_LAST;
        plan->mode = KS_MODE_FAR;
        plan->skip = 0;
        plan->want = plan->size;
    }
    plan->backward = plan->orientation == SQL_FETCH_PRIOR || plan->orientation == SQL_FETCH_LAST;
    return 0;
}

// The parameters of a read's keyset query: the boundary values (with room
// for a terminator where fixed text needs one) in front of the
// application's own values.  *params stays empty when there are none.
int keyQueryParamsMake(ScsContext *ctx, BlockOwner *params)
{
    if (*params && ctx->source.fixedTextNul) {
        BlockOwner withNul;
        if (int rc = KS_ParamRowsetMake(params->get(), 0, 1, 1, withNul.out(), 1, 0, 0, nullptr, nullptr))
            return rc;
        params->reset(withNul.release());
    }
    if (ctx->scsFlags & SCS_F_PARAMS_SAVED) {
        BlockOwner app(KS_BlockNew());
        int rc = app ? RB_Clone(app.get(), ctx->savedParams) : ERR_MEMORY_ALLOCATION;
        if (rc == 0 && *params)
            rc = RB_JoinColumns(app.get(), params->get());
        if (rc != 0)
            return rc;
        params->reset(app.release());
    }
    return 0;
}

// Hands the parameters to the read's statement, describes them when the
// back end wants their types, bounds the answer to `rows` rows (0 all) and
// runs it.
int keyQueryRun(ScsContext *ctx, int stmt, BlockOwner *params, int32_t rows)
{
    if (*params) {
        if (int rc = ScsLower()->SetParams(stmt, nullptr, params->release()))
            return rc;
        if (ctx->source.sendParamTypes) {
            if (int rc = scs_p_AddParamDescs(ctx, nullptr, 0, 1))
                return rc;
            if (int rc = ScsLower()->SetParamTypes(stmt, ctx->paramTypes.genCount, ctx->paramTypes.gen))
                return rc;
        }
    }
    scs_p_RowLimitSet(stmt, rows > 0 ? rows : -1);
    return ScsLower()->Execute(stmt, nullptr);
}

// Refills the keyset from the read's answer: the skipped rows passed over,
// the window's rows in ascending order, a status slot per row of the window
// (no-row beyond the rows read), and the window's boundary rows kept.  0,
// ERR_NO_DATA_FOUND for an empty window, or the fetch's number.
int windowFill(ScsContext *ctx, int stmt, const WindowPlan &plan)
{
    KeySet *ks = ctx->keySet;
    ks_CloseData(ks);
    int64_t got = 0;
    int rc = 0;
    if (plan.skip > 0)
        rc = ks_FetchRows(stmt, plan.skip, nullptr, 1, &got);
    if (rc == 0 && got == plan.skip)
        rc = ks_FetchRows(stmt, plan.want, ks->keyRows, 0, &got);
    else if (rc == 0)
        got = 0;
    if (rc == 0 && got == 0)
        rc = ERR_NO_DATA_FOUND;
    if (rc != 0)
        return rc;
    const int32_t slots = std::max<int32_t>(plan.size, ks->keyRows->rowsUsed);
    ks->statuses = static_cast<int16_t *>(calloc(static_cast<size_t>(slots), sizeof(int16_t)));
    if (!ks->statuses)
        return ERR_MEMORY_ALLOCATION;
    ks->statusCount = slots;
    if (plan.backward && (rc = RB_ReverseRows(ks->keyRows)) != 0)
        return rc;
    for (int32_t i = ks->keyRows->rowsUsed; i < ks->statusCount; ++i)
        ks->statuses[i] = SQL_ROW_NOROW;
    ks->windowStart = 0;
    BlockOwner bounds;
    if ((rc = scs_p_GetKeySetBounds(ctx, bounds.out())) != 0)
        return rc;
    KS_BlockFree(&ctx->keyWindow.bounds);
    ctx->keyWindow.bounds = bounds.release();
    return 0;
}

} // namespace

void KS_KeyQueriesForget(ScsContext *ctx)
{
    for (KsKeyQuery &q : ctx->keyWindow.queries)
        q.source.clear();
    KS_BlockFree(&ctx->limit.lastRow);
    ctx->limit.lastRowRead = 0;
    ctx->limit.rows = ctx->opts.maxRows;
}

namespace {

// The last row the application's row limit lets the cursor reach: row n of
// the result in the scroll order, read by the FIRST keyset query; none
// when the result holds no more than n rows.  0 or the read's number.
int limitRowRead(ScsContext *ctx)
{
    ctx->limit.lastRowRead = 1;
    KS_BlockFree(&ctx->limit.lastRow);
    const int32_t n = ctx->limit.rows;
    if (n <= 0)
        return 0;
    int stmt = 0;
    BlockOwner params;
    if (int rc = keyQueryReady(ctx, SQL_FETCH_FIRST, KS_MODE_FAR, n, &stmt, &params))
        return rc;
    AuxCursor answer(stmt);
    if (int rc = keyQueryParamsMake(ctx, &params))
        return rc;
    if (int rc = keyQueryRun(ctx, stmt, &params, n))
        return rc;
    int64_t got = 0;
    if (int rc = ks_FetchRows(stmt, n - 1, nullptr, 1, &got))
        return rc;
    if (got < n - 1)
        return 0;
    BlockOwner last(KS_BlockNew());
    if (!last)
        return ERR_MEMORY_ALLOCATION;
    if (int rc = ks_FetchRows(stmt, 1, last.get(), 0, &got))
        return rc;
    if (got == 1)
        ctx->limit.lastRow = last.release();
    return 0;
}

} // namespace

int KS_GetKeySet(ScsContext *ctx, int16_t orientation, int32_t offset)
{
    if (!ctx || !ctx->keySet || !ctx->keySet->keyRows || !ctx->stmtText || !ctx->posStmt)
        return SC_ERR_GENERAL;
    WindowPlan plan;
    if (int rc = windowPlanMake(ctx, orientation, offset, &plan))
        return rc;
    if (ctx->source.sendParamTypes) {
        free(ctx->paramTypes.gen);
        ctx->paramTypes.gen = nullptr;
        ctx->paramTypes.genCount = 0;
    }
    if (ctx->limit.rows > 0 && !ctx->limit.lastRowRead) {
        if (int rc = limitRowRead(ctx))
            return rc;
        if (ctx->source.sendParamTypes) {
            free(ctx->paramTypes.gen);
            ctx->paramTypes.gen = nullptr;
            ctx->paramTypes.genCount = 0;
        }
    }
    // The window needs the skipped rows and its own, no more.
    const int32_t rows = readRows(plan.skip + plan.want);
    int stmt = 0;
    BlockOwner params;
    if (int rc = keyQueryReady(ctx, plan.orientation, plan.mode, rows, &stmt, &params))
        return rc;
    // The statement's answer is closed on every return from here on.
    AuxCursor answer(stmt);
    if (int rc = keyQueryParamsMake(ctx, &params))
        return rc;
    if (int rc = keyQueryRun(ctx, stmt, &params, rows))
        return rc;
    return windowFill(ctx, stmt, plan);
}
