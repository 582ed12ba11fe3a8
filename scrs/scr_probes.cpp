// Parameter probes: from the parsed statement, the operand that stands for
// each described marker, and the probe texts that select those operands.
#include "scrs/scr_probes.h"

#include "scrs/sc_check.h"
#include "scrs/scr_internal.h"
#include "scrs/scsql_ctx.h"
#include "util/utalloc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// What one probe selects: operands (NULL for the NULL text) over tables.
struct ProbeParts {
    ScrNodeList operands;
    ScrNodeList tables;   // FROM items (46 or derived 29) or a table name (88)
};

int markerOperands(SqlNode *predicate, ScrNodeList &ops);

// Markers at or below n, outside subqueries; sets *rc (ERR_MEMORY_ALLOCATION)
// when they cannot all be counted.
size_t markerCount(SqlNode *n, int *rc)
{
    ScrNodeList markers;
    if (!scr_CollectSubtree(n, {SQLK_MARKER}, {SQLK_SUBQUERY}, markers))
        *rc = ERR_MEMORY_ALLOCATION;
    return markers.size();
}

// Appends what describes the markers of each candidate position, in order:
// op (when found) for a position whose marker is its own; for a position
// whose markers lie in predicates of its own (a CASE condition), the
// operands those predicates give, never op.  A position holding markers of
// both kinds cannot be described in order: ERR_GENERAL.  0 or ERR_MEMORY_ALLOCATION otherwise.
int positionOperands(ScrNodeList &ops, SqlNode *op, std::initializer_list<SqlNode *> positions)
{
    int rc = ERR_NONE;
    for (SqlNode *p : positions) {
        const bool marked = p && scr_HasMarker(p, &rc);
        if (rc != ERR_NONE)
            return rc;
        if (!marked)
            continue;
        ScrNodeList nested;
        if (!scr_Collect(p, {SQLK_PREDICATE}, {SQLK_PREDICATE, SQLK_SUBQUERY}, nested))
            return ERR_MEMORY_ALLOCATION;
        if (nested.size() == 0) {
            if (op && !ops.push(op))
                return ERR_MEMORY_ALLOCATION;
            continue;
        }
        size_t inNested = 0;
        for (size_t i = 0; i < nested.size(); ++i)
            inNested += markerCount(nested[i], &rc);
        const size_t inPosition = markerCount(p, &rc);
        if (rc != ERR_NONE)
            return rc;
        if (inNested != inPosition)
            return SC_ERR_GENERAL;
        for (size_t i = 0; i < nested.size(); ++i)
            if (int rc = markerOperands(nested[i], ops))
                return rc;
    }
    return ERR_NONE;
}

// positionOperands with op the first of the candidates that holds no marker
// (none when all do).
int describedBy(ScrNodeList &ops, std::initializer_list<SqlNode *> candidates,
                std::initializer_list<SqlNode *> positions)
{
    int rc = ERR_NONE;
    SqlNode *op = nullptr;
    for (SqlNode *c : candidates) {
        if (c && !scr_HasMarker(c, &rc)) {
            op = c;
            break;
        }
    }
    return rc != ERR_NONE ? rc : positionOperands(ops, op, positions);
}

int inOperands(SqlNode *in, ScrNodeList &ops)
{
    SqlNode *c1 = scr_ChildAt(in, 0);
    SqlNode *c2 = scr_ChildAt(in, 1);
    if (!c1 || !c2)
        return SC_ERR_GENERAL;
    int rc = ERR_NONE;
    const bool m1 = scr_HasMarker(c1, &rc);
    const bool m2 = !m1 && scr_HasMarker(c2, &rc);
    if (rc != ERR_NONE)
        return rc;
    if (!m1 && !m2)
        return ERR_NONE;
    if (c2->kind == SQLK_SUBQUERY)
        return !m1 || ops.push(c2) ? ERR_NONE : ERR_MEMORY_ALLOCATION;
    ScrNodeList items;
    if (!scr_Collect(c2, {SQLK_VALUE_ITEM}, {SQLK_SUBQUERY}, items))
        return ERR_MEMORY_ALLOCATION;
    if (items.size() == 0)
        return SC_ERR_GENERAL;
    if (m1) {
        for (size_t i = 0; i < items.size(); ++i) {
            const bool marked = scr_HasMarker(items[i], &rc);
            if (rc != ERR_NONE)
                return rc;
            if (marked)
                return SC_ERR_GENERAL;   // markers on both sides: none is described
        }
        return positionOperands(ops, items[0], {c1});
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (int rc = positionOperands(ops, c1, {items[i]}))
            return rc;
    return ERR_NONE;
}

// The operands of one predicate (59), one per marker position it describes.
int markerOperands(SqlNode *predicate, ScrNodeList &ops)
{
    SqlNode *p = predicate->firstChild;
    if (!p)
        return SC_ERR_GENERAL;
    SqlNode *c1 = scr_ChildAt(p, 0);
    switch (p->kind) {
    case SQLK_BETWEEN: {
        SqlNode *c2 = scr_ChildAt(p, 1), *c3 = scr_ChildAt(p, 2);
        if (!c1 || !c2 || !c3)
            return SC_ERR_GENERAL;
        return describedBy(ops, {c1, c2, c3}, {c1, c2, c3});
    }
    case SQLK_COMPARISON: {
        SqlNode *c3 = scr_ChildAt(p, 2);
        if (!c1 || !c3)
            return SC_ERR_GENERAL;
        return describedBy(ops, {c1, c3}, {c1, c3});
    }
    case SQLK_LIKE: {
        SqlNode *c2 = scr_ChildAt(p, 1);
        if (!c1 || !c2)
            return SC_ERR_GENERAL;
        return describedBy(ops, {c1, c2}, {c1, c2});
    }
    case SQLK_QUANTIFIED: {
        SqlNode *c4 = scr_ChildAt(p, 3);
        if (!c1 || !c4)
            return SC_ERR_GENERAL;
        return describedBy(ops, {c1, c4}, {c1});
    }
    case SQLK_NULL_TEST: {
        if (!c1)
            return SC_ERR_GENERAL;
        int rc = ERR_NONE;
        const bool marked = scr_HasMarker(c1, &rc);
        if (rc != ERR_NONE)
            return rc;
        return !marked || ops.push(nullptr) ? ERR_NONE : ERR_MEMORY_ALLOCATION;
    }
    case SQLK_IN:
        return inOperands(p, ops);
    default:
        return ERR_NONE;   // EXISTS, "*=" joins: nothing to describe
    }
}

// The operands of a condition (68): its outermost predicates in order; a
// predicate inside another (a CASE condition) describes its own markers
// through the outer one.
int conditionOperands(SqlNode *condition, ScrNodeList &ops)
{
    if (!condition)
        return ERR_NONE;
    ScrNodeList predicates;
    if (!scr_CollectSubtree(condition, {SQLK_PREDICATE}, {SQLK_PREDICATE, SQLK_SUBQUERY}, predicates))
        return ERR_MEMORY_ALLOCATION;
    for (size_t i = 0; i < predicates.size(); ++i)
        if (int rc = markerOperands(predicates[i], ops))
            return rc;
    return ERR_NONE;
}

// WHERE operands from a WHERE holder (54).
int whereOperands(SqlNode *holder, ScrNodeList &ops)
{
    SqlNode *where = scr_Child(holder, SQLK_WHERE);
    return where ? conditionOperands(scr_Child(where, SQLK_CONDITION), ops) : ERR_NONE;
}

// The SET operands: the column of each SET item whose value holds a marker.
int setOperands(SqlNode *stmt, ScrNodeList &ops)
{
    SqlNode *set = scr_Child(stmt, SQLK_SET_LIST);
    if (!set)
        return SC_ERR_GENERAL;
    ScrNodeList items;
    if (!scr_Collect(set, {SQLK_SET_ITEM}, {SQLK_SUBQUERY}, items))
        return ERR_MEMORY_ALLOCATION;
    int rc = ERR_NONE;
    for (size_t i = 0; i < items.size() && rc == ERR_NONE; ++i) {
        SqlNode *column = items[i]->firstChild;
        if (!column)
            return SC_ERR_GENERAL;
        SqlNode *value = scr_ChildAt(items[i], 2);
        if (value && scr_HasMarker(value, &rc) && !ops.push(column))
            return ERR_MEMORY_ALLOCATION;
    }
    return rc;
}

// Writes one operand: the NULL text, or its text with the UPDATE target as
// qualifier; beside other operands a set function becomes its argument
// (SUM, AVG, MAX, MIN) or 1 (COUNT, "(*)").  false when nothing is written;
// sets *rc when memory ran short.
bool writeOperand(SText *probe, const ScrParamProbes *p, SqlNode *op, const char *qualifier, bool several, int *rc)
{
    if (!op) {
        probe->Append(p->nullText, strlen(p->nullText));
        return true;
    }
    if (op->kind == SQLK_SUBQUERY)
        return false;
    if (qualifier && scr_Contains(op, SQLK_COL_PART, rc) && !scr_Contains(op, SQLK_TABLE_PART, rc)) {
        probe->Append(qualifier, strlen(qualifier));
        probe->Append(".", 1);
    }
    ScrNodeList calls;
    if (several && !scr_CollectSubtree(op, {SQLK_SETFUNC_CALL}, {SQLK_SUBQUERY}, calls)) {
        *rc = ERR_MEMORY_ALLOCATION;
        return false;
    }
    SqlNode *call = calls.size() ? calls[0] : nullptr;
    if (call) {
        SqlNode *name = call->firstChild;
        SqlNode *arg = scr_ChildAt(call, 1);
        if (!arg || !name || strcasecmp(name->text, "COUNT") == 0) {
            probe->Append("1", 1);
        } else {
            probe->Append("(", 1);
            probe->Append(arg->text, strlen(arg->text));
            probe->Append(")", 1);
        }
        return true;
    }
    probe->Append(op->text, strlen(op->text));
    return true;
}

bool addProbe(ScrParamProbes *p, const char *text, int32_t described)
{
    char *copy = scr_Dup(text);
    char **probes = copy ? static_cast<char **>(realloc(p->probes, (p->probeCount + 2) * sizeof(char *))) : nullptr;
    if (!probes) {
        free(copy);
        return false;
    }
    probes[p->probeCount++] = copy;
    probes[p->probeCount] = nullptr;
    p->probes = probes;
    p->describedCount += described;
    return true;
}

// Appends the operands that can be written, separated by commas, to the
// probe's text; how many were written in *written.  0 or
// ERR_MEMORY_ALLOCATION.
int writeOperands(SText *probe, ScrParamProbes *p, const ProbeParts &parts, const char *qualifier,
                  int32_t *written)
{
    const bool several = parts.operands.size() > 1;
    int rc = ERR_NONE;
    for (size_t i = 0; i < parts.operands.size() && rc == ERR_NONE; ++i) {
        // An offset, not a pointer: the text moves when it grows.
        const size_t mark = probe->Size();
        if (*written)
            probe->Append(", ", 2);
        if (writeOperand(probe, p, parts.operands[i], qualifier, several, &rc))
            ++*written;
        else
            probe->Truncate(mark);
    }
    return rc;
}

// Builds one probe from the parts; none when there are no operands, no
// table, or a table that itself holds a marker.  0 or ERR_MEMORY_ALLOCATION.
int buildProbe(ScrParamProbes *p, const ProbeParts &parts, bool qualify)
{
    if (parts.operands.size() == 0 || parts.tables.size() == 0)
        return ERR_NONE;
    int rc = ERR_NONE;
    for (size_t i = 0; i < parts.tables.size(); ++i)
        if (scr_Find(parts.tables[i]->firstChild, SQLK_MARKER, &rc))
            return ERR_NONE;   // a probe must not carry a marker of its own
    if (rc != ERR_NONE)
        return rc;
    const char *qualifier = qualify ? parts.tables[0]->text : nullptr;
    SText probe;
    probe.Append("SELECT ", 7);
    int32_t written = 0;
    rc = writeOperands(&probe, p, parts, qualifier, &written);
    probe.Append(" FROM ", 6);
    for (size_t i = 0; i < parts.tables.size(); ++i) {
        if (i)
            probe.Append(", ", 2);
        probe.Append(parts.tables[i]->text, strlen(parts.tables[i]->text));
    }
    probe.Append(" WHERE 1=0 ", 11);
    const char *text = probe.Text();
    if (rc == ERR_NONE && written != 0 && (!text || !addProbe(p, text, written)))
        rc = ERR_MEMORY_ALLOCATION;
    return rc;
}

// One query block: its WHERE and HAVING operands over its FROM items.
int probeBlock(ScrParamProbes *p, SqlNode *block)
{
    SqlNode *tail = scr_Tail(block);
    if (!tail)
        return SC_ERR_GENERAL;
    ProbeParts parts;
    if (int rc = scr_FromItems(tail, parts.tables))
        return rc;
    if (int rc = whereOperands(scr_Child(tail, SQLK_WHERE_HOLDER), parts.operands))
        return rc;
    SqlNode *having = scr_Child(tail, SQLK_HAVING);
    if (scr_Present(having))
        if (int rc = conditionOperands(scr_Child(having, SQLK_CONDITION), parts.operands))
            return rc;
    return buildProbe(p, parts, false);
}

// A query block and the blocks its UNION chain adds, in order.  A block that
// cannot be probed leaves its markers undescribed.
int probeBlocks(ScrParamProbes *p, SqlNode *block)
{
    while (block) {
        if (int rc = probeBlock(p, block); rc == ERR_MEMORY_ALLOCATION)
            return rc;
        SqlNode *u = scr_Child(scr_Tail(block), SQLK_UNION_HOLDER);
        block = scr_Present(u) ? scr_Child(scr_Child(u, SQLK_UNION), SQLK_QUERY_BLOCK) : nullptr;
    }
    return ERR_NONE;
}

int probeDelete(ScrParamProbes *p, SqlNode *stmt)
{
    ProbeParts parts;
    SqlNode *table = scr_ChildAt(stmt, 0);
    if (!table || !parts.tables.push(table))
        return SC_ERR_GENERAL;
    if (int rc = whereOperands(scr_ChildAt(stmt, 1), parts.operands))
        return rc;
    return buildProbe(p, parts, false);
}

int probeUpdate(ScrParamProbes *p, SqlNode *stmt)
{
    ProbeParts parts;
    SqlNode *table = scr_ChildAt(stmt, 0);
    if (!table || !parts.tables.push(table))
        return SC_ERR_GENERAL;
    if (int rc = setOperands(stmt, parts.operands))
        return rc;
    for (SqlNode *c = table->nextSibling; c; c = c->nextSibling) {
        if (c->kind == SQLK_FROM_LIST) {
            SqlNode tail{};
            tail.firstChild = c;
            if (int rc = scr_FromItems(&tail, parts.tables))
                return rc;
        } else if (c->kind == SQLK_WHERE_HOLDER) {
            if (int rc = whereOperands(c, parts.operands))
                return rc;
        }
    }
    return buildProbe(p, parts, true);
}

// The rows of a VALUES source, each its value list: the first is the
// source's first child, the others follow in a VALUES-rows node.
bool valueRows(SqlNode *source, ScrNodeList &rows)
{
    SqlNode *first = source->firstChild;
    if (!rows.push(first))
        return false;
    SqlNode *more = first->nextSibling;
    if (!more || more->kind != SQLK_VALUE_ROWS)
        return true;
    ScrNodeList later;
    if (!scr_Collect(more, {SQLK_VALUE_ROW}, {SQLK_VALUE_ROW}, later))
        return false;
    for (size_t i = 0; i < later.size(); ++i)
        if (!rows.push(later[i]->firstChild))
            return false;
    return true;
}

// Adds the probe built in the text; 0 or ERR_MEMORY_ALLOCATION.
int addTextProbe(ScrParamProbes *p, SText *probe, int32_t described)
{
    const char *text = probe->Text();
    bool ok = text && addProbe(p, text, described);
    probe->Clear();
    return ok ? ERR_NONE : ERR_MEMORY_ALLOCATION;
}

// An INSERT of one row without a column list: every column of the table,
// and the map of the items that hold a marker.
int probeInsertRow(ScrParamProbes *p, SqlNode *table, const ScrNodeList &items)
{
    p->markerMap = static_cast<char *>(malloc(items.size() + 1));
    if (!p->markerMap)
        return ERR_MEMORY_ALLOCATION;
    int rc = ERR_NONE;
    for (size_t i = 0; i < items.size(); ++i)
        p->markerMap[i] = scr_HasMarker(items[i], &rc) ? '?' : 'X';
    p->markerMap[items.size()] = 0;
    if (rc != ERR_NONE)
        return rc;
    SText probe;
    probe.Append("SELECT * FROM ", 14);
    probe.Append(table->text, strlen(table->text));
    probe.Append(" WHERE 1=0 ", 11);
    return addTextProbe(p, &probe, static_cast<int32_t>(items.size()));
}

// Appends a marker's item position; false when memory is short.
bool pushPosition(std::vector<size_t> &positions, size_t position)
{
    try {
        positions.push_back(position);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// An INSERT of several rows without a column list: the table's columns
// take names of the probe's own by position ("t AS krs_v (krs_1, krs_2)"),
// and each marker selects the column of its item.  Rows of different
// lengths (which the server refuses) describe nothing.
int probeInsertRows(ScrParamProbes *p, SqlNode *table, const ScrNodeList &rows)
{
    std::vector<size_t> positions;  // item positions of the markers, row by row
    size_t width = 0;
    int rc = ERR_NONE;
    for (size_t r = 0; r < rows.size(); ++r) {
        ScrNodeList items;
        if (!scr_Collect(rows[r], {SQLK_VALUE_ITEM}, {SQLK_SUBQUERY}, items))
            return ERR_MEMORY_ALLOCATION;
        if (r && items.size() != width)
            return SC_ERR_GENERAL;
        width = items.size();
        for (size_t i = 0; i < items.size() && rc == ERR_NONE; ++i)
            if (scr_HasMarker(items[i], &rc) && !pushPosition(positions, i + 1))
                rc = ERR_MEMORY_ALLOCATION;
        if (rc != ERR_NONE)
            return rc;
    }
    if (positions.empty())
        return ERR_NONE;
    SText probe;
    auto number = [&probe](size_t n) {
        char digits[24];
        int len = snprintf(digits, sizeof digits, "%zu", n);
        probe.Append(digits, static_cast<size_t>(len));
    };
    probe.Append("SELECT ", 7);
    for (size_t k = 0; k < positions.size(); ++k) {
        probe.Append(k ? ", krs_v.krs_" : "krs_v.krs_", k ? 12 : 10);
        number(positions[k]);
    }
    probe.Append(" FROM ", 6);
    probe.Append(table->text, strlen(table->text));
    probe.Append(" AS krs_v (", 11);
    for (size_t i = 1; i <= width; ++i) {
        probe.Append(i > 1 ? ", krs_" : "krs_", i > 1 ? 6 : 4);
        number(i);
    }
    probe.Append(") WHERE 1=0 ", 12);
    return addTextProbe(p, &probe, static_cast<int32_t>(positions.size()));
}

// The operands of an INSERT with a column list: the column of each item
// that holds a marker, row by row.
int insertColumnOperands(const ScrNodeList &columns, SqlNode *row, int want, ScrNodeList &ops)
{
    ScrNodeList items;
    if (!scr_Collect(row, {want}, {SQLK_SUBQUERY, SQLK_QUERY_BLOCK}, items))
        return ERR_MEMORY_ALLOCATION;
    int rc = ERR_NONE;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool marked = scr_HasMarker(items[i], &rc);
        if (rc != ERR_NONE)
            return rc;
        if (!marked)
            continue;
        if (i >= columns.size())
            return SC_ERR_GENERAL;
        if (!ops.push(columns[i]))
            return ERR_MEMORY_ALLOCATION;
    }
    return ERR_NONE;
}

// An INSERT's markers: those of its values or select items through the
// columns they are stored into; those of its query's conditions as a
// SELECT's.  Markers of a RETURNING clause are not described.
int probeInsert(ScrParamProbes *p, SqlNode *stmt)
{
    SqlNode *table = scr_ChildAt(stmt, 0);
    SqlNode *cols = scr_ChildAt(stmt, 1);
    SqlNode *source = scr_ChildAt(stmt, 2);
    if (!table || !cols || !source || cols->kind != SQLK_INSERT_COLS || source->kind != SQLK_INSERT_SOURCE)
        return SC_ERR_GENERAL;
    ScrNodeList columns;
    if (!scr_Collect(cols, {SQLK_COLUMN_REF}, {}, columns))
        return ERR_MEMORY_ALLOCATION;
    SqlNode *v = source->firstChild;
    if (!v || (v->kind != SQLK_VALUE_LIST && v->kind != SQLK_QUERY_BLOCK))
        return SC_ERR_GENERAL;
    ScrNodeList rows;  // the value lists, or the select list
    if (!(v->kind == SQLK_VALUE_LIST ? valueRows(source, rows) : rows.push(scr_Child(v, SQLK_SELECT_LIST))))
        return ERR_MEMORY_ALLOCATION;
    if (v->kind == SQLK_VALUE_LIST && columns.size() == 0) {
        if (rows.size() > 1)
            return probeInsertRows(p, table, rows);
        ScrNodeList items;
        if (!scr_Collect(v, {SQLK_VALUE_ITEM}, {SQLK_SUBQUERY}, items))
            return ERR_MEMORY_ALLOCATION;
        return probeInsertRow(p, table, items);
    }
    ProbeParts parts;
    if (!parts.tables.push(table))
        return ERR_MEMORY_ALLOCATION;
    const int want = v->kind == SQLK_VALUE_LIST ? SQLK_VALUE_ITEM : SQLK_SELECT_ITEM;
    for (size_t r = 0; r < rows.size(); ++r)
        if (int rc = insertColumnOperands(columns, rows[r], want, parts.operands))
            return rc;
    if (int rc = buildProbe(p, parts, false))
        return rc;
    return v->kind == SQLK_QUERY_BLOCK ? probeBlocks(p, v) : ERR_NONE;
}

void dropProbes(ScrParamProbes *p)
{
    for (int32_t i = 0; i < p->probeCount; ++i)
        free(p->probes[i]);
    free(p->probes);
    free(p->markerMap);
    p->probes = nullptr;
    p->markerMap = nullptr;
    p->probeCount = 0;
    p->describedCount = 0;
}

} // namespace

#include "odbc/contract/errnum.h"

void SCR_ParamProbesInit(ScrParamProbes *p, const char *nullText)
{
    if (!p)
        return;
    SCR_Init(&p->sql);
    p->probes = nullptr;
    p->probeCount = 0;
    p->describedCount = 0;
    p->markerMap = nullptr;
    p->nullText = nullText ? nullText : "NULL";
}

void SCR_ParamProbesFree(ScrParamProbes *p)
{
    if (!p)
        return;
    dropProbes(p);
    SCR_Free(&p->sql);
}

int SCR_ParamProbesGet(ScrParamProbes *p, const char *text)
{
    if (!p)
        return SC_ERR_GENERAL;
    SCR_ParamProbesFree(p);
    // A ';' that ends the text ends the statement, as when it runs.
    std::string stmt = text ? text : "";
    size_t last = stmt.find_last_not_of(" \t\r\n\f\v");
    if (last != std::string::npos && stmt[last] == ';')
        stmt.erase(last);
    int rc = SCR_AnalyseSQL(&p->sql, stmt.c_str(), 1, 0);
    if (rc != ERR_NONE)
        return rc;
    SqlNode *root = p->sql.tree;
    switch (root->kind) {
    case SQLK_SELECT:
        rc = probeBlocks(p, scr_Child(root, SQLK_QUERY_BLOCK));
        break;
    case SQLK_INSERT:
        rc = probeInsert(p, root);
        break;
    case SQLK_DELETE:
        rc = probeDelete(p, root);
        break;
    case SQLK_UPDATE:
    case SQLK_POS_UPDATE:
        rc = probeUpdate(p, root);
        break;
    default:
        break;
    }
    // Half-built probes would pair parameters with the wrong columns.
    if (rc != ERR_NONE)
        dropProbes(p);
    return rc == ERR_MEMORY_ALLOCATION ? rc : ERR_NONE;
}
