// Rewriting marks: the insertion marker at the place of the select list, the
// WHERE condition or the ORDER BY, and the splice of the clauses that fill
// the markers.
#include "scrs/scr_analyse.h"

#include "scrs/sc_check.h"
#include "scrs/scr_internal.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// Makes n a leaf holding the marker: template and children dropped.
int becomeMarker(SqlNode *n)
{
    if (!scr_SetText(n, ScrInsertMarker))
        return ERR_MEMORY_ALLOCATION;
    free(n->tmpl);
    n->tmpl = nullptr;
    SQLT_Free(&n->firstChild, sqlt_NodeTextsFree);
    n->childCount = 0;
    return ERR_NONE;
}

// Links a new marker leaf into n, first or last; the template becomes tmpl.
int addMarkerChild(SqlNode *n, bool first, const char *tmpl)
{
    SqlNode *leaf = SQLT_LeafNew(SQLK_INSERT_MARK, ScrInsertMarker);
    char *t = scr_Dup(tmpl);
    if (!leaf || !t) {
        SQLT_Free(&leaf, sqlt_NodeTextsFree);
        free(t);
        return ERR_MEMORY_ALLOCATION;
    }
    if (first) {
        leaf->nextSibling = n->firstChild;
        n->firstChild = leaf;
    } else if (SqlNode *last = scr_LastChild(n)) {
        last->nextSibling = leaf;
    } else {
        n->firstChild = leaf;
    }
    ++n->childCount;
    free(n->tmpl);
    n->tmpl = t;
    return ERR_NONE;
}

int rebuilt(ScrAnalysedSql *r, int rc)
{
    return rc == ERR_NONE ? scr_TextBuild(r->tree) : rc;
}

bool isMarker(const SqlNode *n) { return !n->tmpl && n->text && strcmp(n->text, ScrInsertMarker) == 0; }

// The markers of the statement, in the order their texts are written; there
// must be n of them.
int markersFind(const ScrAnalysedSql *r, const char *const *clauses, int n, ScrNodeList &found)
{
    if (!r || !r->tree || n < 0 || (n > 0 && !clauses))
        return SC_ERR_GENERAL;
    // Markers are leaves, found in the order their texts are written.
    ScrNodeList marks;
    if (!scr_CollectSubtree(r->tree, {SQLK_INSERT_MARK, SQLK_SELECT_LIST, SQLK_WHERE_HOLDER, SQLK_ORDER_BY_HOLDER}, {},
                            marks))
        return ERR_MEMORY_ALLOCATION;
    for (size_t i = 0; i < marks.size(); ++i)
        if (isMarker(marks[i]) && !found.push(marks[i]))
            return ERR_MEMORY_ALLOCATION;
    return found.size() == static_cast<size_t>(n) ? ERR_NONE : SC_ERR_GENERAL;
}

// Where the marks put their clauses: the first query block's select list
// and WHERE, the statement's ORDER BY; NULL for another kind or place.
SqlNode *clausePlace(const ScrAnalysedSql *r, int clause)
{
    if (!r || !r->tree || r->tree->kind != SQLK_SELECT)
        return nullptr;
    switch (clause) {
    case SQLK_SELECT_LIST: return scr_Child(scr_FirstBlock(r), SQLK_SELECT_LIST);
    case SQLK_WHERE_HOLDER: return scr_Child(scr_Tail(scr_FirstBlock(r)), SQLK_WHERE_HOLDER);
    case SQLK_ORDER_BY_HOLDER: return scr_OrderByHolder(r);
    default: return nullptr;
    }
}

} // namespace

int SCR_SelectListMark(ScrAnalysedSql *r)
{
    if (!r || !r->tree || r->tree->kind != SQLK_SELECT)
        return SC_ERR_GENERAL;
    SqlNode *list = scr_Child(scr_FirstBlock(r), SQLK_SELECT_LIST);
    if (!list)
        return SC_ERR_GENERAL;
    return rebuilt(r, becomeMarker(list));
}

int SCR_SelectListText(const ScrAnalysedSql *r, char **out)
{
    if (!out)
        return SC_ERR_GENERAL;
    *out = nullptr;
    if (!r || !r->tree || r->tree->kind != SQLK_SELECT)
        return SC_ERR_GENERAL;
    const SqlNode *list = scr_Child(scr_FirstBlock(r), SQLK_SELECT_LIST);
    if (!list || !list->text)
        return SC_ERR_GENERAL;
    *out = scr_Dup(list->text);
    return *out ? ERR_NONE : ERR_MEMORY_ALLOCATION;
}

int SCR_WhereMark(ScrAnalysedSql *r)
{
    if (!r || !r->tree || r->tree->kind != SQLK_SELECT)
        return SC_ERR_GENERAL;
    SqlNode *holder = scr_Child(scr_Tail(scr_FirstBlock(r)), SQLK_WHERE_HOLDER);
    if (!holder)
        return SC_ERR_GENERAL;
    if (!scr_Present(holder)) {
        r->flags &= static_cast<uint16_t>(~SCR_CF_WHERE);
        return rebuilt(r, scr_SetText(holder, ScrInsertMarker) ? ERR_NONE : ERR_MEMORY_ALLOCATION);
    }
    SqlNode *where = scr_Child(holder, SQLK_WHERE);
    if (!where || where->childCount != 1)
        return SC_ERR_GENERAL;
    r->flags |= SCR_CF_WHERE;
    return rebuilt(r, addMarkerChild(where, true, "WHERE " SQLT_A1 " AND (" SQLT_A2 ")"));
}

int SCR_OrderByMark(ScrAnalysedSql *r)
{
    SqlNode *holder = scr_OrderByHolder(r);
    if (!holder)
        return SC_ERR_GENERAL;
    if (!scr_Present(holder)) {
        r->flags &= static_cast<uint16_t>(~SCR_CF_ORDER_BY);
        return rebuilt(r, scr_SetText(holder, ScrInsertMarker) ? ERR_NONE : ERR_MEMORY_ALLOCATION);
    }
    SqlNode *clause = scr_Child(holder, SQLK_ORDER_BY);
    if (!clause || clause->childCount != 1)
        return SC_ERR_GENERAL;
    r->flags |= SCR_CF_ORDER_BY;
    return rebuilt(r, addMarkerChild(clause, false, "ORDER BY " SQLT_A1 SQLT_A2));
}

int SCR_MarkersFill(ScrAnalysedSql *r, const char *const *clauses, int n, char **out)
{
    if (!out)
        return SC_ERR_GENERAL;
    *out = nullptr;
    ScrNodeList found;
    int rc = markersFind(r, clauses, n, found);
    size_t set = 0;
    for (; rc == ERR_NONE && set < found.size(); ++set)
        if (!scr_SetText(found[set], clauses[set] ? clauses[set] : ""))
            rc = ERR_MEMORY_ALLOCATION;
    if (rc == ERR_NONE)
        rc = scr_TextBuild(r->tree);
    if (rc == ERR_NONE) {
        *out = scr_Dup(r->tree->text);
        if (!*out)
            rc = ERR_MEMORY_ALLOCATION;
    }
    for (size_t i = 0; i < set; ++i)
        if (!scr_SetText(found[i], ScrInsertMarker))
            rc = ERR_MEMORY_ALLOCATION;
    if (r && r->tree && scr_TextBuild(r->tree) != ERR_NONE)
        rc = ERR_MEMORY_ALLOCATION;
    if (rc != ERR_NONE) {
        free(*out);
        *out = nullptr;
    }
    return rc;
}

int SCR_MarkerSet(ScrAnalysedSql *r, const char *clause)
{
    ScrNodeList found;
    if (int rc = markersFind(r, &clause, 1, found))
        return rc;
    return rebuilt(r, scr_SetText(found[0], clause ? clause : "") ? ERR_NONE : ERR_MEMORY_ALLOCATION);
}

int SCR_ClauseAnalyse(ScrAnalysedSql *r, int clause)
{
    SqlNode *place = clausePlace(r, clause);
    if (!place || !place->text)
        return SC_ERR_GENERAL;
    // The clause in a statement of its own: a select list before a FROM, a
    // WHERE or ORDER BY after one.
    std::string text = clause == SQLK_SELECT_LIST ? std::string("SELECT ") + place->text + " FROM t"
                                                  : std::string("SELECT 1 FROM t ") + place->text;
    ScrAnalysedSql alone{};
    SCR_Init(&alone);
    int rc = SCR_AnalyseSQL(&alone, text.c_str(), 1, 0);
    SqlNode *made = rc == ERR_NONE ? clausePlace(&alone, clause) : nullptr;
    if (rc == ERR_NONE && !made)
        rc = SC_ERR_GENERAL;
    if (rc == ERR_NONE) {
        std::swap(place->firstChild, made->firstChild);
        std::swap(place->childCount, made->childCount);
        std::swap(place->text, made->text);
        std::swap(place->tmpl, made->tmpl);
        rc = scr_TextBuild(r->tree);
    }
    SCR_Free(&alone);
    return rc;
}
