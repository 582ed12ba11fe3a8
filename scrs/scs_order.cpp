// The ORDER BY of a cursor's SELECT: its items with ordinals resolved and
// names normalised, the sort key of keyed cursors and the key columns'
// ORDER BY positions.
#include "odbc/contract/errnum.h"
#include "scrs/sc_check.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_keyset.h"
#include "util/strutil.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies text into the fixed-size field, passing the array's own length N as the limit; a null
// text is written as an empty name.
template <size_t N>
void putName(char (&field)[N], const char *text)
{
    STR_CopyCut(field, static_cast<int>(N), text ? text : "");
}

// Whether an ORDER BY item names a key column: the same column, and the same
// FROM table when the item says which: by its alias, or by its name for a
// table that has none (a self-join's two tables differ by alias only).
bool namesKey(const OrderByColDesc &o, const ScrColumnRef &kc)
{
    if (strcmp(o.column, kc.column) != 0)
        return false;
    // An item with no table part matches a key column of that name in any FROM table.
    if (!o.table[0])
        return true;
    // An item that names an alias matches only a key column read through that same alias.
    if (o.alias[0])
        return strcmp(o.alias, kc.alias) == 0;
    // Without an alias, the key column must have no alias either, the table names must agree, and
    // the owner is compared only when the item gave one: an item "emp.id" matches an unaliased key
    // on hr.emp.id.
    return !kc.alias[0] && strcmp(o.table, kc.table) == 0 && (!o.owner[0] || strcmp(o.owner, kc.owner) == 0);
}

} // namespace

// Replaces each ordinal item with the select column it points at: the names, type and qualified
// text all come from that column. Positions are 1-based and 0 marks an item given by name, which
// is left alone; the first error returns at once and leaves earlier items already rewritten.
int scs_p_OrderByOrdinalsApply(ScrOrderList &orderBy, const ScrColumnList &selectCols, int32_t tableCount)
{
    const ScrColumnRef *sel = selectCols.data();
    for (OrderByColDesc &o : orderBy) {
        if (o.position == 0)
            continue;
        // With three select items, ordinal 4 is out of range and fails here, while ordinal 3 reads
        // sel[2].
        if (o.position > selectCols.size())
            return ERR_SYNTAX_OR_ACCESS;
        const ScrColumnRef &c = sel[o.position - 1];
        // An expression has no column whose names and type could stand in for the ordinal.
        if (c.itemKind == SCR_ITEM_EXPRESSION)
            return ERR_EXPRESSION_ORDERING;
        putName(o.column, c.column);
        putName(o.table, c.table);
        putName(o.alias, c.alias);
        putName(o.owner, c.owner);
        putName(o.qualifier, c.qualifier);
        o.sqlType = c.sqlType;
        o.columnSize = c.columnSize;
        o.decimalDigits = c.decimalDigits;
        // The qualified name is heap memory; it is copied into the item's text and freed, and null
        // means it could not be allocated.
        char *q = scs_p_QualifyColName(tableCount, &c);
        if (!q)
            return ERR_MEMORY_ALLOCATION;
        putName(o.text, q);
        free(q);
    }
    return 0;
}

int scs_p_OrderByOrdinalsResolve(ScsContext *ctx)
{
    std::optional<ScrColumnList> sel;
    int rc = scs_p_SelectColsGet(ctx, &sel, nullptr);
    if (rc != 0)
        return rc;
    // The table count of the current analysis qualifies the names, so that
    // ordinals on a join are qualified from the first analysis on.
    const int32_t tables = ctx->fromTables ? static_cast<int32_t>(ctx->fromTables->size()) : 0;
    // The select list is read only after a zero return from the call above.
    return scs_p_OrderByOrdinalsApply(*ctx->orderByCols, *sel, tables);
}

// Normalises the ORDER BY names to the source's identifier rules. A table part that matches a FROM
// alias is split into alias, real table and owner, so that namesKey can compare it by alias; any
// other table part is normalised as an identifier, together with its owner.
void scs_p_OrderByColsNormalise(ScsContext *ctx)
{
    const auto *tables = ctx->fromTables ? ctx->fromTables->data() : nullptr;
    const uint32_t nTables = ctx->fromTables ? ctx->fromTables->size() : 0;
    const int utf8 = static_cast<int>(ctx->source.utf8Catalog);
    for (uint32_t i = 0; i < ctx->orderByCols->size(); ++i) {
        OrderByColDesc &o = (*ctx->orderByCols)[i];
        scs_p_NormaliseIdent(o.column, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase, utf8,
                             scs_p_IsPseudoColumn(o.column, ctx->source.dbmsName));
        if (!o.table[0])
            continue;
        const ScrTableRef *byAlias = nullptr;
        // The first FROM table with a non-empty alias equal to the item's table part wins.
        for (uint32_t k = 0; k < nTables && !byAlias; ++k)
            if (tables[k].alias && tables[k].alias[0] && strcmp(tables[k].alias, o.table) == 0)
                byAlias = &tables[k];
        if (byAlias) {
            putName(o.alias, o.table);
            putName(o.table, byAlias->table);
            putName(o.owner, byAlias->owner);
        } else {
            scs_p_NormaliseIdent(o.table, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase, utf8, 1);
            scs_p_NormaliseIdent(o.owner, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase, utf8, 1);
        }
    }
}

// Order matters: the items are read first, then their flags are merged, which tells whether
// ordinals must be resolved, and normalising comes last so that names taken from ordinals are
// normalised as well. emplace replaces any earlier list.
int scs_p_OrderByColsGet(ScsContext *ctx)
{
    ctx->orderByCols.emplace();
    int rc = SCR_OrderByColsGet(&ctx->analysis, &*ctx->orderByCols);
    if (rc != 0)
        return rc;
    ctx->clauseFlags |= ctx->analysis.flags;
    if ((ctx->clauseFlags & SCR_CF_ORDER_BY_POS) && (rc = scs_p_OrderByOrdinalsResolve(ctx)) != 0)
        return rc;
    scs_p_OrderByColsNormalise(ctx);
    return 0;
}

// Sets sortKeyCount for a keyed cursor and copies key types onto the ORDER BY items that name
// keys. GROUP BY and UNION are rejected. Without ORDER BY, the key columns alone are the sort key.
int scs_p_KeySetOrderGet(ScsContext *ctx)
{
    if (ctx->clauseFlags & SCR_CF_GROUP_BY)
        return ERR_GROUP_BY_CLAUSE;
    if (ctx->clauseFlags & SCR_CF_UNION)
        return ERR_UNION_CLAUSE;
    const uint32_t nKeys = ctx->keyCols ? ctx->keyCols->size() : 0;
    if (!(ctx->clauseFlags & SCR_CF_ORDER_BY) || !ctx->orderByCols) {
        ctx->sortKeyCount = static_cast<uint16_t>(nKeys);
        return 0;
    }
    const auto *keys = nKeys ? ctx->keyCols->data() : nullptr;
    uint32_t matched = 0, unmatched = 0, lastMatched = 0;
    for (uint32_t i = 0; i < ctx->orderByCols->size(); ++i) {
        OrderByColDesc &o = (*ctx->orderByCols)[i];
        const ScrColumnRef *key = nullptr;
        for (uint32_t k = 0; k < nKeys && !key; ++k)
            if (namesKey(o, keys[k]))
                key = &keys[k];
        o.matched = key ? 1 : 0;
        if (key) {
            o.sqlType = key->sqlType;
            o.columnSize = key->columnSize;
            o.decimalDigits = key->decimalDigits;
            // The scan stops once every key is matched. With key {id} and ORDER BY name, id, date,
            // it stops at id with lastMatched 2, so the sort key is name, id.
            lastMatched = i + 1;
            if (++matched == nKeys)
                break;
            continue;
        }
        ++unmatched;
        // An unmatched item without a known type takes it from the FROM tables' columns; if no
        // column is found, the call fails.
        if (o.sqlType == 0) {
            ScrColumnRef want{};
            putName(want.column, o.column);
            putName(want.table, o.table);
            putName(want.owner, o.owner);
            const ScrColumnRef *t = scs_p_FindColDesc(ctx->tableCols, &want, nullptr);
            if (!t)
                return SC_ERR_GENERAL;
            o.sqlType = t->sqlType;
            o.columnSize = t->columnSize;
            o.decimalDigits = t->decimalDigits;
        }
    }
    // If some key is never named, the count is the keys plus the unmatched items: key {id, sub}
    // with ORDER BY name, id gives 2 + 1 = 3.
    ctx->sortKeyCount = static_cast<uint16_t>(nKeys > 0 && matched == nKeys ? lastMatched : nKeys + unmatched);
    return 0;
}

// Gives each key column the 1-based position of the ORDER BY item that names it, or 0 if none
// does; when several items match, the last one wins.
void scs_p_KeyColsOrderByMark(ScsContext *ctx)
{
    if (!ctx->keyCols || !ctx->orderByCols)
        return;
    auto *keys = ctx->keyCols->data();
    for (uint32_t k = 0; k < ctx->keyCols->size(); ++k) {
        ScrColumnRef &kc = keys[k];
        kc.orderByMark = 0;
        for (uint32_t i = 0; i < ctx->orderByCols->size(); ++i)
            if (namesKey((*ctx->orderByCols)[i], kc))
                kc.orderByMark = static_cast<uint8_t>(i + 1);
    }
}

namespace {

// Compares column, table, owner and qualifier; the alias is not part of the comparison.
bool sameColumn(const ScrColumnRef &a, const ScrColumnRef &b)
{
    return strcmp(a.column, b.column) == 0 && strcmp(a.table, b.table) == 0 && strcmp(a.owner, b.owner) == 0 &&
           strcmp(a.qualifier, b.qualifier) == 0;
}

// Appends the qualified name of a column to a select list.
bool listAdd(std::string &list, int32_t tableCount, const ScrColumnRef &col)
{
    char *name = scs_p_QualifyColName(tableCount, &col);
    if (!name)
        return false;
    list += (list.empty() ? "" : ", ") + std::string(name);
    free(name);
    return true;
}

// The FROM-table columns a wildcard item stands for: every one for "*", the
// columns of its table (by alias when it named one) for table.*.
bool wildcardCovers(const ScrColumnRef &item, const ScrColumnRef &col)
{
    // A bare "*" stands for every FROM-table column.
    if (item.itemKind == SCR_ITEM_STAR)
        return true;
    if (item.alias[0])
        return strcmp(col.alias, item.alias) == 0;
    // A table.* item without an alias covers only that table's unaliased columns.
    return strcmp(col.table, item.table) == 0 && !col.alias[0];
}

// The key columns the select list lacks, when keys are to be added to a list
// without "*".
std::vector<ScrColumnRef> missingKeys(const ScsContext *ctx, bool star)
{
    std::vector<ScrColumnRef> missing;
    // The result is empty when keys are not to be added, when the list has "*", which already
    // brings every column, or when there are no key columns.
    if (!ctx->opts.addKeys || star || !ctx->keyCols)
        return missing;
    const auto *keys = ctx->keyCols->data();
    const auto *sel = ctx->selectCols->data();
    for (uint32_t k = 0; k < ctx->keyCols->size(); ++k) {
        bool found = false;
        for (uint32_t i = 0; i < ctx->selectCols->size() && !found; ++i)
            found = sameColumn(keys[k], sel[i]);
        if (!found)
            missing.push_back(keys[k]);
    }
    return missing;
}

} // namespace

// Rebuilds the select list text. Wildcards are expanded into qualified FROM-table columns, other
// items keep their text, and missing key columns are appended at the end and to selectCols. The
// new text is then set into the marked list, and *rewritten becomes 1 only when that succeeds.
int scs_p_SelListAddKeysnXpandWC(ScsContext *ctx, const ScrColumnList &rawItems, int *rewritten)
{
    *rewritten = 0;
    const ScrColumnRef *raw = rawItems.data();
    bool wildcard = false, star = false;
    // The scan stops at the first "*"; wildcard also records any table.* seen before it.
    for (uint32_t i = 0; i < rawItems.size() && !star; ++i) {
        wildcard = wildcard || raw[i].itemKind == SCR_ITEM_TABLE_STAR || raw[i].itemKind == SCR_ITEM_STAR;
        star = raw[i].itemKind == SCR_ITEM_STAR;
    }
    const std::vector<ScrColumnRef> missing = missingKeys(ctx, star);
    // With nothing to expand or add, the statement is left as it is and *rewritten stays 0.
    if (!wildcard && missing.empty())
        return 0;

    // Items other than wildcards keep their own text (and label).
    std::vector<std::string> texts;
    if (int rc = SCR_SelectItemTexts(&ctx->analysis, &texts))
        return rc;
    // The item texts must pair with the raw items index for index.
    if (texts.size() != rawItems.size())
        return SC_ERR_GENERAL;
    const int32_t tables = ctx->fromTables ? static_cast<int32_t>(ctx->fromTables->size()) : 0;
    const auto *tcols = ctx->tableCols ? ctx->tableCols->data() : nullptr;
    const uint32_t ntcols = ctx->tableCols ? ctx->tableCols->size() : 0;
    std::string list;
    for (uint32_t i = 0; i < rawItems.size(); ++i) {
        if (raw[i].itemKind != SCR_ITEM_STAR && raw[i].itemKind != SCR_ITEM_TABLE_STAR) {
            list += (list.empty() ? "" : ", ") + texts[i];
            continue;
        }
        // Expanded columns follow the order of tableCols.
        for (uint32_t k = 0; k < ntcols; ++k)
            if (wildcardCovers(raw[i], tcols[k]) && !listAdd(list, tables, tcols[k]))
                return ERR_MEMORY_ALLOCATION;
    }
    for (const ScrColumnRef &key : missing) {
        if (!listAdd(list, tables, key))
            return ERR_MEMORY_ALLOCATION;
        // Added keys go into selectCols too, so that later steps see them as selected.
        if (!scr_Append(&*ctx->selectCols, key))
            return ERR_MEMORY_ALLOCATION;
    }
    if (int rc = SCR_SelectListMark(&ctx->analysis))
        return rc;
    if (int rc = ks_MarkerFill(&ctx->analysis, list))
        return rc == ERR_MEMORY_ALLOCATION ? rc : SC_ERR_GENERAL;
    *rewritten = 1;
    return 0;
}
