// Node lists, navigation by the grammar's shapes and bounded searches.
#include "scrs/scr_internal.h"

#include "scrs/sqlt_stack.h"

#include <cstring>

namespace {

// An empty list holds no kind, so a stop list of {} never keeps a walk from going below a node.
bool inList(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

// How a walk over descendants ended.
enum class Walked {
    All,
    Stopped,
    NoMemory,
};

// Pre-order over the descendants of n; visit answers 1 to go below the node,
// 0 to skip below it, -1 to stop.
template <class Visit>
Walked descendants(SqlNode *n, Visit visit)
{
    if (!n)
        return Walked::All;
    // Siblings wait on a stack while the walk follows first children, so each subtree is finished
    // before its next sibling is popped; n itself is never visited.
    SqltStack<SqlNode *> pending;
    SqlNode *x = n->firstChild;
    for (;;) {
        while (x) {
            int r = visit(x);
            if (r < 0)
                return Walked::Stopped;
            // The sibling is pushed before the choice to go down, so a skipped subtree (visit gave
            // 0) still leaves its next sibling pending; a failed push ends the walk as NoMemory.
            if (x->nextSibling && !pending.push(x->nextSibling))
                return Walked::NoMemory;
            x = r ? x->firstChild : nullptr;
        }
        if (pending.empty())
            return Walked::All;
        x = pending.pop();
    }
}

// Whether a search walk stopped at what it looked for; one that ran out of
// memory sets *rc.
bool stoppedAtFind(Walked walked, int *rc)
{
    if (walked == Walked::NoMemory)
        *rc = ERR_MEMORY_ALLOCATION;
    return walked == Walked::Stopped;
}

} // namespace

bool ScrNodeList::push(SqlNode *n)
{
    // Capacity grows 16, 32, 64: the 17th push reallocates to 32. When realloc fails, the old
    // items and count stay as they were.
    if (count_ == capacity_) {
        size_t cap = capacity_ ? capacity_ * 2 : 16;
        SqlNode **items = static_cast<SqlNode **>(realloc(items_, cap * sizeof(SqlNode *)));
        if (!items)
            return false;
        items_ = items;
        capacity_ = cap;
    }
    items_[count_++] = n;
    return true;
}

SqlNode *scr_ChildAt(const SqlNode *n, int i)
{
    SqlNode *c = n ? n->firstChild : nullptr;
    // Children count from 0; an index past the last child gives null, and a negative index gives
    // the first child.
    while (c && i-- > 0)
        c = c->nextSibling;
    return c;
}

SqlNode *scr_Child(const SqlNode *n, int kind)
{
    for (SqlNode *c = n ? n->firstChild : nullptr; c; c = c->nextSibling)
        if (c->kind == kind)
            return c;
    return nullptr;
}

SqlNode *scr_LastChild(const SqlNode *n)
{
    SqlNode *c = n ? n->firstChild : nullptr;
    while (c && c->nextSibling)
        c = c->nextSibling;
    return c;
}

SqlNode *scr_Find(SqlNode *n, int kind, int *rc)
{
    SqlNode *found = nullptr;
    // found stays null when no node of the kind is present; *rc is set only when the walk could
    // not finish, and otherwise left alone.
    if (!SQLT_Walk(n, sqlt_FindKind, kind, &found))
        *rc = ERR_MEMORY_ALLOCATION;
    return found;
}

bool scr_Collect(SqlNode *n, std::initializer_list<int> want, std::initializer_list<int> stop, ScrNodeList &out)
{
    bool ok = true;
    const Walked walked = descendants(n, [&](SqlNode *x) {
        bool wanted = inList(x->kind, want);
        // A node that is both wanted and a stop kind is collected but not searched below. A failed
        // push stops the walk at once, and the result is false.
        if (wanted && !out.push(x)) {
            ok = false;
            return -1;
        }
        return inList(x->kind, stop) ? 0 : 1;
    });
    return ok && walked != Walked::NoMemory;
}

bool scr_CollectSubtree(SqlNode *n, std::initializer_list<int> want, std::initializer_list<int> stop, ScrNodeList &out)
{
    if (!n)
        return true;
    // Unlike scr_Collect, n itself may be collected; when n is a stop kind, its descendants are
    // not searched.
    if (inList(n->kind, want) && !out.push(n))
        return false;
    return inList(n->kind, stop) || scr_Collect(n, want, stop, out);
}

bool scr_HasMarker(SqlNode *n, int *rc)
{
    // Only the descendants of n are tested, and no subquery is searched, whether it is n or below
    // it.
    if (!n || n->kind == SQLK_SUBQUERY)
        return false;
    const Walked walked = descendants(n, [](SqlNode *x) {
        if (x->kind == SQLK_MARKER)
            return -1;
        return x->kind == SQLK_SUBQUERY ? 0 : 1;
    });
    return stoppedAtFind(walked, rc);
}

bool scr_Contains(SqlNode *n, int kind, int *rc)
{
    // Unlike scr_HasMarker, n itself counts, and nested query blocks are skipped as well as
    // subqueries.
    if (n && n->kind == kind)
        return true;
    const Walked walked = descendants(n, [kind](SqlNode *x) {
        if (x->kind == kind)
            return -1;
        return x->kind == SQLK_SUBQUERY || x->kind == SQLK_QUERY_BLOCK ? 0 : 1;
    });
    return stoppedAtFind(walked, rc);
}

int scr_TextBuild(SqlNode *tree)
{
    return SQLT_TextBuild(tree) < 0 ? ERR_MEMORY_ALLOCATION : ERR_NONE;
}

SqlNode *scr_FirstBlock(const ScrAnalysedSql *r)
{
    if (!r || !r->tree)
        return nullptr;
    SqlNode *root = r->tree;
    // Only a SELECT root or an INSERT whose source holds a query block has a first block; an
    // INSERT with VALUES gives null.
    if (root->kind == SQLK_SELECT)
        return scr_Child(root, SQLK_QUERY_BLOCK);
    if (root->kind == SQLK_INSERT)
        return scr_Child(scr_Child(root, SQLK_INSERT_SOURCE), SQLK_QUERY_BLOCK);
    return nullptr;
}

SqlNode *scr_Tail(const SqlNode *block) { return scr_Child(block, SQLK_QUERY_TAIL); }

SqlNode *scr_OrderByHolder(const ScrAnalysedSql *r)
{
    if (!r || !r->tree || r->tree->kind != SQLK_SELECT)
        return nullptr;
    SqlNode *own = scr_Child(r->tree, SQLK_ORDER_BY_HOLDER);
    SqlNode *block = scr_FirstBlock(r);
    SqlNode *holder = nullptr;
    // Follows the UNION chain and keeps the ORDER BY holder of the last tail reached, which may be
    // null when that tail has none.
    while (SqlNode *tail = scr_Tail(block)) {
        holder = scr_Child(tail, SQLK_ORDER_BY_HOLDER);
        SqlNode *u = scr_Child(tail, SQLK_UNION_HOLDER);
        if (!scr_Present(u))
            break;
        block = scr_Child(scr_Child(u, SQLK_UNION), SQLK_QUERY_BLOCK);
    }
    // The statement's own holder is returned when it is present, or when the last block had no
    // holder.
    if (scr_Present(own) || !holder)
        return own;
    return holder;
}

int scr_FromItems(SqlNode *tail, ScrNodeList &out)
{
    SqlNode *from = scr_Child(tail, SQLK_FROM_LIST);
    ScrNodeList items;
    // Query blocks and subqueries are not searched, so the FROM items inside a derived table are
    // not listed.
    if (from && !scr_Collect(from, {SQLK_FROM_TABLE, SQLK_JOINED_TABLE}, {SQLK_QUERY_BLOCK, SQLK_SUBQUERY}, items))
        return ERR_MEMORY_ALLOCATION;
    for (size_t i = 0; i < items.size(); ++i) {
        SqlNode *item = items[i];
        // JOINED_TABLE is not a stop kind, so a join's member tables were collected on their own;
        // only a joined table that holds a query block is kept whole.
        if (item->kind == SQLK_JOINED_TABLE && !scr_Child(item, SQLK_QUERY_BLOCK))
            continue;   // a join: its members are items of their own
        if (!out.push(item))
            return ERR_MEMORY_ALLOCATION;
    }
    return ERR_NONE;
}

char *scr_DupN(const char *text, size_t len)
{
    // Copies exactly len bytes and adds the NUL, so text need not end within len.
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy) {
        memcpy(copy, text, len);
        copy[len] = 0;
    }
    return copy;
}

// A null text gives a newly allocated empty string.
char *scr_Dup(const char *text) { return scr_DupN(text ? text : "", text ? strlen(text) : 0); }

bool scr_CopyField(char *field, size_t size, const char *text)
{
    size_t len = text ? strlen(text) : 0;
    // The field is cleared first, so a text that does not fit leaves it empty; a field of size 8
    // takes at most 7 characters.
    field[0] = 0;
    if (len >= size)
        return false;
    memcpy(field, text ? text : "", len + 1);
    return true;
}

bool scr_SetText(SqlNode *n, const char *text)
{
    // The copy is made before the old text is freed, so on failure the node keeps its text.
    char *copy = scr_Dup(text);
    if (!copy)
        return false;
    free(n->text);
    n->text = copy;
    return true;
}
