// The analysed statement: parse, clause flags, and the questions about a
// SELECT's tables, select items and ORDER BY items.
#include "scrs/scr_analyse.h"

#include "scrs/sc_check.h"
#include "scrs/scr_internal.h"
#include "scrs/scsql_ctx.h"

#include <cctype>
#include <cstring>

const char ScrInsertMarker[4] = "\x01\x01\x01";

namespace {

// size_t(-1) is the largest size_t, so no real index into a text can equal it; findSep answers it
// when nothing matches.
constexpr size_t kNone = static_cast<size_t>(-1);

// Index of the first (or last) ch among text's first end bytes, outside
// double-quoted names; kNone when there is none.
size_t findSep(const char *text, size_t end, char ch, bool last)
{
    size_t hit = kNone;
    bool quoted = false;
    // Quotes toggle the state, so a doubled quote inside a name leaves it unchanged. Example: in
    // "x.y".t the dot at 2 lies inside quotes and the first match is the dot at 5.
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && text[i] == ch) {
            hit = i;
            // A first-match search stops here; a last-match search keeps scanning and overwrites
            // hit.
            if (!last)
                break;
        }
    }
    return hit;
}

// A view into a longer string, not NUL-terminated; the default points at a literal so an unset
// part reads as empty with length 0.
struct Part {
    const char *text = "";
    size_t len = 0;
};

struct TableParts {
    Part qualifier, owner, table;
};

// text[from, to) without the blanks around it (a link is written " @ ").
Part partOf(const char *text, size_t from, size_t to)
{
    // Only spaces are trimmed. An all-blank range ends with from equal to to, a zero-length part.
    while (from < to && text[from] == ' ')
        ++from;
    while (to > from && text[to - 1] == ' ')
        --to;
    return Part{text + from, to - from};
}

// Splits a regenerated table name: "q.o.t", "o.t", "q..t", "q:t", "q:o.t",
// "o.t@link" (the link dropped); separators inside quoted names do not count.
TableParts splitTableName(const char *text, bool keepQualifier)
{
    TableParts p;
    const size_t len = strlen(text);
    // An '@' outside quotes cuts the text there and only the first dot before it splits owner from
    // table, so "o.t@link" gives owner o and table t, and no qualifier is ever set on this path.
    size_t at = findSep(text, len, '@', false);
    if (at != kNone) {
        size_t dot = findSep(text, at, '.', false);
        if (dot != kNone) {
            p.owner = partOf(text, 0, dot);
            p.table = partOf(text, dot + 1, at);
        } else {
            p.table = partOf(text, 0, at);
        }
        return p;
    }
    // Without a link the last dot ends the owner. Example "q.o.t": dot 3 gives table t, the last
    // dot before it (1) gives owner o and qualifier q.
    size_t dot = findSep(text, len, '.', true);
    if (dot != kNone) {
        p.table = partOf(text, dot + 1, len);
        size_t sep = findSep(text, dot, '.', true);
        // A colon is looked for only when no second dot precedes: "q:o.t" gives qualifier q, owner
        // o, table t.
        if (sep == kNone)
            sep = findSep(text, dot, ':', false);
        if (sep == kNone) {
            p.owner = partOf(text, 0, dot);
        } else {
            // For "q..t" sep is 1 and dot 2, so the owner is the empty range between them. When
            // keepQualifier is false the owner is still taken after sep and the qualifier stays
            // empty.
            p.owner = partOf(text, sep + 1, dot);
            if (keepQualifier)
                p.qualifier = partOf(text, 0, sep);
        }
        return p;
    }
    // Only a colon: "q:t" gives qualifier q and table t.
    size_t colon = findSep(text, len, ':', false);
    if (colon != kNone) {
        p.table = partOf(text, colon + 1, len);
        if (keepQualifier)
            p.qualifier = partOf(text, 0, colon);
        return p;
    }
    // No separator: the whole trimmed text is the table.
    p.table = partOf(text, 0, len);
    return p;
}

int appendTableRef(ScrTableList *out, const TableParts &p, const char *alias)
{
    // All four strings are duplicated first, so one failure path can free whichever copies
    // succeeded; once appended the list holds them and SCR_TableRefsFree releases them.
    ScrTableRef ref{scr_DupN(p.qualifier.text, p.qualifier.len), scr_DupN(p.owner.text, p.owner.len),
                    scr_DupN(p.table.text, p.table.len), scr_Dup(alias)};
    // A failed duplicate and a failed append are both reported as ERR_MEMORY_ALLOCATION.
    if (ref.qualifier && ref.owner && ref.table && ref.alias && scr_Append(out, ref))
        return ERR_NONE;
    SCR_TableRefFree(&ref);
    return ERR_MEMORY_ALLOCATION;
}

// One FROM item (46), or a derived table (29 over a query block).
int tableRefSplit(SqlNode *item, ScrTableList *out, bool keepQualifier)
{
    SqlNode *alias = scr_Child(item, SQLK_TABLE_ALIAS);
    // Without an alias node the alias is duplicated from "", so a stored alias is never null.
    const char *aliasText = alias ? alias->text : "";
    // A joined table keeps only its alias; qualifier, owner and table are empty parts.
    if (item->kind == SQLK_JOINED_TABLE)
        return appendTableRef(out, TableParts{}, aliasText);
    SqlNode *name = scr_Child(item, SQLK_TABLE_NAME);
    if (!name)
        return SC_ERR_GENERAL;
    return appendTableRef(out, splitTableName(name->text, keepQualifier), aliasText);
}

// Column, table and owner of a column reference (11), from its leaves.
bool columnNameSplit(const SqlNode *ref, char *column, char *table, char *owner)
{
    // Only the column part is required; a missing table or owner part is copied as an empty
    // string. The split fails when scr_CopyField refuses any of the three.
    const SqlNode *c = scr_Child(ref, SQLK_COL_PART);
    const SqlNode *t = scr_Child(ref, SQLK_TABLE_PART);
    const SqlNode *o = scr_Child(ref, SQLK_OWNER_PART);
    if (!c)
        return false;
    return scr_CopyField(column, SCR_NAME_SIZE, c->text) && scr_CopyField(table, SCR_NAME_SIZE, t ? t->text : "") &&
           scr_CopyField(owner, SCR_NAME_SIZE, o ? o->text : "");
}

// Looks at the root's kind only; a null record or tree counts as not a SELECT.
bool isSelect(const ScrAnalysedSql *r) { return r && r->tree && r->tree->kind == SQLK_SELECT; }

// Sets or clears a flag after a test on a clause holder found by path.
int flagHolder(ScrAnalysedSql *r, SqlNode *holder, uint16_t bit)
{
    // A missing holder is an error, not a cleared flag. The bit is cleared as well as set, so it
    // reflects only this holder; ~bit is an int, cast back to keep the low 16 bits.
    if (!holder)
        return SC_ERR_GENERAL;
    if (scr_Present(holder))
        r->flags |= bit;
    else
        r->flags &= static_cast<uint16_t>(~bit);
    return ERR_NONE;
}

// The table list is built only to be counted and is freed on every path. Two or more FROM items
// set the flag, a joined table counting as one; the flag is never cleared here.
int multiTableFlagSet(ScrAnalysedSql *r, int keepQualifier)
{
    ScrTableList tables;
    int rc = SCR_TablesGet(r, &tables, keepQualifier);
    if (rc == ERR_NONE && tables.size() >= 2)
        r->flags |= SCR_CF_MULTI_TABLE;
    SCR_TableRefsFree(&tables);
    return rc;
}

int clauseFlagsSet(ScrAnalysedSql *r, int keepQualifier)
{
    SqlNode *block = scr_FirstBlock(r);
    SqlNode *tail = scr_Tail(block);
    if (!tail)
        return SC_ERR_GENERAL;
    // Each holder test returns at once on a missing holder, leaving the later flags as they were.
    if (int rc = flagHolder(r, scr_OrderByHolder(r), SCR_CF_ORDER_BY))
        return rc;
    if (int rc = flagHolder(r, scr_Child(tail, SQLK_GROUP_BY), SCR_CF_GROUP_BY))
        return rc;
    // A HAVING without GROUP BY makes the whole table one group.
    if (scr_Present(scr_Child(tail, SQLK_HAVING)))
        r->flags |= SCR_CF_GROUP_BY;
    if (int rc = flagHolder(r, scr_Child(tail, SQLK_UNION_HOLDER), SCR_CF_UNION))
        return rc;
    if (int rc = multiTableFlagSet(r, keepQualifier))
        return rc;
    // rc is handed to both searches and returned as they leave it.
    int rc = ERR_NONE;
    if (scr_Contains(block, SQLK_SETFUNC_CALL, &rc))
        r->flags |= SCR_CF_SET_FUNCTION;
    if (scr_Find(r->tree, SQLK_OUTER_SIDE, &rc))
        r->flags |= SCR_CF_OUTER_JOIN;
    return rc;
}

// A select item that is a column reference in single-operand wrappers
// (no sign, no parentheses, no operator, no function): the reference.
SqlNode *plainColumn(SqlNode *item)
{
    // Accepts only a chain expression, term, factor, primary, column reference with one child at
    // each level and SQLT_A1 as factor and primary template; "a + b" or "-a" fails a child count
    // or template and becomes an expression item.
    SqlNode *e = item->firstChild;
    if (!e || e->kind != SQLK_EXPRESSION || e->childCount != 1)
        return nullptr;
    SqlNode *t = e->firstChild;
    if (!t || t->kind != SQLK_TERM || t->childCount != 1)
        return nullptr;
    SqlNode *f = t->firstChild;
    if (!f || f->kind != SQLK_FACTOR || f->childCount != 1 || strcmp(f->tmpl, SQLT_A1) != 0)
        return nullptr;
    SqlNode *p = f->firstChild;
    if (!p || p->kind != SQLK_PRIMARY || !p->tmpl || strcmp(p->tmpl, SQLT_A1) != 0)
        return nullptr;
    SqlNode *c = p->firstChild;
    return c && c->kind == SQLK_COLUMN_REF ? c : nullptr;
}

int selectItem(SqlNode *item, ScrColumnList *out)
{
    ScrColumnRef col;
    // Zeroed so that the names this item does not fill read as empty.
    memset(&col, 0, sizeof col);
    SqlNode *first = item->firstChild;
    // A "t.*" item starts with a table name node and is stored as a table star with that name.
    if (first && first->kind == SQLK_TABLE_NAME) {
        col.itemKind = SCR_ITEM_TABLE_STAR;
        if (!scr_CopyField(col.table, sizeof col.table, first->text))
            return SC_ERR_GENERAL;
    } else if (SqlNode *ref = plainColumn(item)) {
        col.itemKind = SCR_ITEM_COLUMN;
        if (!columnNameSplit(ref, col.column, col.table, col.owner))
            return SC_ERR_GENERAL;
    } else {
        // Any other item keeps its whole regenerated text in the column field.
        col.itemKind = SCR_ITEM_EXPRESSION;
        if (!scr_CopyField(col.column, sizeof col.column, item->text))
            return SC_ERR_GENERAL;
    }
    return scr_Append(out, col) ? ERR_NONE : ERR_MEMORY_ALLOCATION;
}

// The ORDER BY items of the statement (80), in order.
int orderItems(ScrAnalysedSql *r, ScrNodeList &items)
{
    SqlNode *h = scr_OrderByHolder(r);
    if (!h)
        return SC_ERR_GENERAL;
    // Subqueries and query blocks are not descended into, so only this statement's ORDER BY items
    // are collected; an empty result is an error.
    if (!scr_Collect(h, {SQLK_ORDER_ITEM}, {SQLK_SUBQUERY, SQLK_QUERY_BLOCK}, items))
        return ERR_MEMORY_ALLOCATION;
    return items.size() ? ERR_NONE : SC_ERR_GENERAL;
}

// The value of an ORDER BY position: 1..255, else 0.
int positionOf(const char *text)
{
    int v = 0;
    for (const char *p = text; *p; ++p) {
        // The loop stops once v passes 255, before it can overflow. Example "300": after "30" v is
        // 30, then 300 fails the final test and gives 0; "0", "", "-1" give 0 too.
        if (!isdigit(static_cast<unsigned char>(*p)) || v > 255)
            return 0;
        v = v * 10 + (*p - '0');
    }
    return v <= 255 ? v : 0;
}

} // namespace

void SCR_Init(ScrAnalysedSql *r)
{
    if (!r)
        return;
    r->statement = r->echo = r->message = nullptr;
    r->tree = nullptr;
    // kind -1 marks a record not analysed. Nothing is freed here, so a filled record must go
    // through SCR_Free.
    r->kind = -1;
    r->flags = 0;
}

void SCR_Free(ScrAnalysedSql *r)
{
    if (!r)
        return;
    free(r->statement);
    free(r->echo);
    free(r->message);
    // The tree's address is passed so that SQLT_Free can release the node texts and the tree
    // itself.
    SQLT_Free(&r->tree, sqlt_NodeTextsFree);
    SCR_Init(r);
}

int SCR_AnalyseSQL(ScrAnalysedSql *r, const char *text, int noFlags, int keepQualifier)
{
    if (!r)
        return SC_ERR_GENERAL;
    const char *start = text ? text : "";
    // '\t' through '\r' covers tab, newline, vertical tab, form feed and carriage return.
    while (*start == ' ' || (*start >= '\t' && *start <= '\r'))
        ++start;
    // Earlier results are released before reuse, so r must have been initialised.
    SCR_Free(r);
    r->statement = scr_Dup(start);
    if (!r->statement)
        return ERR_MEMORY_ALLOCATION;
    // kind stays 0 when parsing fails, telling a failed parse from a record never analysed (-1).
    r->kind = 0;
    // scr_Parse answers 2 for memory; any other nonzero is a syntax error, with echo and message
    // left to explain it.
    if (int parsed = scr_Parse(r->statement, &r->tree, &r->echo, &r->message))
        return parsed == 2 ? ERR_MEMORY_ALLOCATION : ERR_SYNTAX_OR_ACCESS;
    r->kind = r->tree->kind;
    // The node texts rebuilt here are what the name splitting and item queries read.
    if (int rc = scr_TextBuild(r->tree))
        return rc;
    if (noFlags || r->kind != SQLK_SELECT)
        return ERR_NONE;
    return clauseFlagsSet(r, keepQualifier);
}

// Takes void * so it can serve as a generic element free; the pointers are nulled, so a second
// call only frees nulls.
void SCR_TableRefFree(void *elem)
{
    ScrTableRef *t = static_cast<ScrTableRef *>(elem);
    if (!t)
        return;
    free(t->qualifier);
    free(t->owner);
    free(t->table);
    free(t->alias);
    t->qualifier = t->owner = t->table = t->alias = nullptr;
}

void SCR_TableRefsFree(ScrTableList *tables)
{
    if (!tables)
        return;
    for (ScrTableRef &t : *tables)
        SCR_TableRefFree(&t);
    tables->clear();
}

// out is appended to, not cleared; on failure the refs already appended stay in it for the caller
// to free.
int SCR_TablesGet(ScrAnalysedSql *r, ScrTableList *out, int keepQualifier)
{
    SqlNode *tail = isSelect(r) ? scr_Tail(scr_FirstBlock(r)) : nullptr;
    if (!tail || !out)
        return SC_ERR_GENERAL;
    ScrNodeList items;
    if (int rc = scr_FromItems(tail, items))
        return rc;
    for (size_t i = 0; i < items.size(); ++i)
        if (int rc = tableRefSplit(items[i], out, keepQualifier != 0))
            return rc;
    return ERR_NONE;
}

namespace {

// Walks the select items of the first query block: onStar() when the list
// starts with "*" (standing alone, or before the items a rewrite appended),
// then onItem(node) for the other items in order; the first failure ends the
// walk.  0, ERR_GENERAL (no select list, no item), ERR_MEMORY_ALLOCATION or a
// callback's number.
template <class OnStar, class OnItem>
int walkSelectItems(const ScrAnalysedSql *r, OnStar onStar, OnItem onItem)
{
    SqlNode *list = scr_Child(scr_FirstBlock(r), SQLK_SELECT_LIST);
    if (!isSelect(r) || !list)
        return SC_ERR_GENERAL;
    const SqlNode *first = list;
    // Nested select lists are followed through their first children to the leftmost, where a
    // leading * sits.
    while (first->firstChild && first->firstChild->kind == SQLK_SELECT_LIST)
        first = first->firstChild;
    // A node without template whose text is "*" is the star; when it is the whole list no items
    // follow.
    if (!first->tmpl && strcmp(first->text, "*") == 0) {
        if (int rc = onStar())
            return rc;
        if (first == list)
            return ERR_NONE;
    }
    ScrNodeList items;
    if (!scr_Collect(list, {SQLK_SELECT_ITEM}, {SQLK_SUBQUERY, SQLK_QUERY_BLOCK}, items))
        return ERR_MEMORY_ALLOCATION;
    // A nested list with a star but no collected item is an error.
    if (items.size() == 0)
        return SC_ERR_GENERAL;
    for (size_t i = 0; i < items.size(); ++i)
        if (int rc = onItem(items[i]))
            return rc;
    return ERR_NONE;
}

} // namespace

int SCR_SelectColsGet(ScrAnalysedSql *r, ScrColumnList *out)
{
    if (!out)
        return SC_ERR_GENERAL;
    // The star entry, when present, comes first, then one entry per item in list order.
    return walkSelectItems(
        r,
        [out] {
            ScrColumnRef col;
            memset(&col, 0, sizeof col);
            col.itemKind = SCR_ITEM_STAR;
            return scr_Append(out, col) ? ERR_NONE : ERR_MEMORY_ALLOCATION;
        },
        [out](SqlNode *item) { return selectItem(item, out); });
}

int SCR_FunctionNames(const ScrAnalysedSql *r, std::vector<std::string> *out)
{
    if (!out)
        return SC_ERR_GENERAL;
    // Cleared first; a statement without a query block answers an empty list with success.
    out->clear();
    SqlNode *block = scr_FirstBlock(r);
    if (!block)
        return ERR_NONE;
    ScrNodeList calls;
    // Calls inside subqueries, query blocks and SQLK_FN_ESC nodes are skipped, and calls with
    // empty names are dropped below.
    if (!scr_Collect(block, {SQLK_FUNC_CALL}, {SQLK_SUBQUERY, SQLK_QUERY_BLOCK, SQLK_FN_ESC}, calls))
        return ERR_MEMORY_ALLOCATION;
    for (size_t i = 0; i < calls.size(); ++i) {
        const SqlNode *name = scr_Child(calls[i], SQLK_FUNC_NAME);
        if (name && name->text && name->text[0])
            out->push_back(name->text);
    }
    return ERR_NONE;
}

int SCR_SelectItemTexts(const ScrAnalysedSql *r, std::vector<std::string> *out)
{
    if (!out)
        return SC_ERR_GENERAL;
    return walkSelectItems(
        r,
        [out] {
            out->push_back("*");
            return ERR_NONE;
        },
        [out](SqlNode *item) {
            out->push_back(item->text ? item->text : "");
            return ERR_NONE;
        });
}

int SCR_OrderByColsGet(ScrAnalysedSql *r, ScrOrderList *out)
{
    if (!out)
        return SC_ERR_GENERAL;
    ScrNodeList items;
    if (int rc = orderItems(r, items))
        return rc;
    for (size_t i = 0; i < items.size(); ++i) {
        SqlNode *key = items[i]->firstChild;
        SqlNode *dir = scr_Child(items[i], SQLK_DIRECTION);
        if (!key || !dir)
            return SC_ERR_GENERAL;
        OrderByColDesc d;
        memset(&d, 0, sizeof d);
        // Any direction text containing DESC counts as descending; the rest count as ascending.
        d.desc = strstr(dir->text, "DESC") ? 1 : 0;
        if (key->kind == SQLK_INTEGER) {
            // The flag is set as soon as a position key is seen, even when this call later fails.
            r->flags |= SCR_CF_ORDER_BY_POS;
            int pos = positionOf(key->text);
            if (pos == 0)
                return SC_ERR_GENERAL;
            d.position = static_cast<uint8_t>(pos);
        } else if (key->kind != SQLK_COLUMN_REF || !scr_CopyField(d.text, sizeof d.text, key->text) ||
                   !columnNameSplit(key, d.column, d.table, d.owner)) {
            return SC_ERR_GENERAL;
        }
        if (!scr_Append(out, d))
            return ERR_MEMORY_ALLOCATION;
    }
    return ERR_NONE;
}

int SCR_OrderByPosResolve(ScrAnalysedSql *r, const ScrOrderList *list)
{
    if (!list)
        return SC_ERR_GENERAL;
    if (list->empty())
        return ERR_NONE;
    SqlNode *clause = scr_Child(scr_OrderByHolder(r), SQLK_ORDER_BY);
    if (!clause)
        return SC_ERR_GENERAL;
    ScrNodeList positions;
    if (!scr_Collect(clause, {SQLK_INTEGER}, {}, positions))
        return ERR_MEMORY_ALLOCATION;
    const OrderByColDesc *cols = list->data();
    // Every position is matched first, so that a failure changes no text.
    const OrderByColDesc **match =
        static_cast<const OrderByColDesc **>(calloc(positions.size() + 1, sizeof(OrderByColDesc *)));
    if (!match)
        return ERR_MEMORY_ALLOCATION;
    int rc = ERR_NONE;
    for (size_t i = 0; i < positions.size() && rc == ERR_NONE; ++i) {
        int v = positionOf(positions[i]->text);
        // Each position node takes the first list entry whose position equals its value; a value
        // of 0 never matches and fails the call.
        for (size_t k = 0; v && k < list->size() && !match[i]; ++k)
            if (cols[k].position == v)
                match[i] = &cols[k];
        if (!match[i])
            rc = SC_ERR_GENERAL;
    }
    for (size_t i = 0; i < positions.size() && rc == ERR_NONE; ++i)
        if (!scr_SetText(positions[i], match[i]->text))
            rc = ERR_MEMORY_ALLOCATION;
    free(match);
    if (rc != ERR_NONE)
        return rc;
    // Texts above the changed nodes are rebuilt from the new position texts.
    return scr_TextBuild(r->tree);
}

int SCR_OrderByInvert(ScrAnalysedSql *r)
{
    ScrNodeList items;
    if (int rc = orderItems(r, items))
        return rc;
    ScrNodeList dirs;
    // All direction nodes are gathered before any text changes, so a missing one leaves the tree
    // untouched.
    for (size_t i = 0; i < items.size(); ++i) {
        SqlNode *d = scr_Child(items[i], SQLK_DIRECTION);
        if (!d)
            return SC_ERR_GENERAL;
        if (!dirs.push(d))
            return ERR_MEMORY_ALLOCATION;
    }
    // DESC becomes "" (the default ascending) and anything else, "ASC" included, becomes DESC.
    for (size_t i = 0; i < dirs.size(); ++i)
        if (!scr_SetText(dirs[i], strstr(dirs[i]->text, "DESC") ? "" : "DESC"))
            return ERR_MEMORY_ALLOCATION;
    return scr_TextBuild(r->tree);
}
