// SQL tree nodes: creation, freeing, walks and the search visitors.
#include "scrs/sqlt_tree.h"
#include "util/strutil.h"

#include "scrs/sqlt_stack.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One walk for both visitor shapes: call(node) answers the visitor's word.
// false when the walk stopped for want of memory.
template <class Call>
bool walkFrom(SqlNode *node, Call call)
{
    // Holds only following siblings, at most one per level of the current path, so its size
    // follows the tree's depth rather than its size.
    SqltStack<SqlNode *> pending;   // following siblings still to walk
    for (;;) {
        while (node) {
            if (!call(node))
                break;
            // Pushed before descending, the sibling comes back only after node's whole subtree,
            // which gives pre-order. A visitor's 0 skips this push, so that node's later siblings
            // go unvisited.
            if (node->nextSibling && !pending.push(node->nextSibling))
                return false;
            node = node->firstChild;
        }
        if (pending.empty())
            return true;
        node = pending.pop();
    }
}

} // namespace

SqlNode *SQLT_LeafNew(int32_t kind, const char *text)
{
    if (!text)
        return nullptr;
    SqlNode *n = static_cast<SqlNode *>(calloc(1, sizeof(SqlNode)));
    if (!n)
        return nullptr;
    n->kind = kind;
    n->text = STR_Dup(text);
    if (!n->text) {
        free(n);
        return nullptr;
    }
    return n;
}

SqlNode *SQLT_NodeNew(int32_t kind, const SqlTemplate *tmpl, std::initializer_list<SqlNode *> children)
{
    // Children are checked before any allocation, so on a NULL child none is linked and all stay
    // the caller's.
    for (SqlNode *c : children)
        if (!c)
            return nullptr;
    SqlNode *n = SQLT_LeafNew(kind, "");
    if (!n)
        return nullptr;
    n->tmpl = STR_Dup(tmpl ? tmpl : "");
    if (!n->tmpl) {
        free(n->text);
        free(n);
        return nullptr;
    }
    // link addresses the slot to fill next: first firstChild, then each child's nextSibling.
    SqlNode **link = &n->firstChild;
    for (SqlNode *c : children) {
        *link = c;
        link = &c->nextSibling;
    }
    n->childCount = static_cast<int32_t>(children.size());
    return n;
}

SqlNode *SQLT_NodeNew1(int32_t kind, const SqlTemplate *tmpl, SqlNode *child)
{
    return SQLT_NodeNew(kind, tmpl, {child});
}

void SQLT_Free(SqlNode **node, SqltNodeDtor dtor)
{
    if (!node)
        return;
    // Seen as a binary tree (first child left, next sibling right): rotate
    // each left subtree into the right spine and free the spine's head.
    SqlNode *n = *node;
    // E.g. A with children B, C: B is rotated up (A.firstChild = C, B.nextSibling = A) and freed,
    // then C the same way, then A, now childless, is freed and the walk moves to its old
    // nextSibling.
    while (n) {
        if (SqlNode *c = n->firstChild) {
            n->firstChild = c->nextSibling;
            c->nextSibling = n;
            n = c;
        } else {
            SqlNode *next = n->nextSibling;
            if (dtor)
                dtor(n);
            free(n);
            n = next;
        }
    }
    *node = nullptr;
}

void sqlt_NodeTextsFree(SqlNode *node)
{
    if (!node)
        return;
    free(node->text);
    free(node->tmpl);
    node->text = nullptr;
    node->tmpl = nullptr;
}

bool SQLT_Walk(SqlNode *node, SqltVisitor visitor, int a, void *context)
{
    return walkFrom(node, [&](SqlNode *n) { return visitor(n, a, context); });
}

bool SQLT_Walk2(SqlNode *node, SqltVisitor2 visitor, int a, int b, void *context)
{
    return walkFrom(node, [&](SqlNode *n) { return visitor(n, a, b, context); });
}

bool SQLT_WalkSubtree(SqlNode *node, SqltVisitor visitor, int a, void *context)
{
    // The children are walked as a sibling list, so each child's subtree is covered while the
    // node's own following siblings are not.
    if (node && visitor(node, a, context))
        return SQLT_Walk(node->firstChild, visitor, a, context);
    return true;
}

int sqlt_FindKind(SqlNode *node, int kind, void *slot)
{
    SqlNode **found = static_cast<SqlNode **>(slot);
    // With the slot filled, every later visit answers 0 at once, so the first pre-order match is
    // kept; a match also stops the search below it.
    if (!node || !found || *found)
        return 0;
    if (node->kind == kind) {
        *found = node;
        return 0;
    }
    return 1;
}

int sqlt_FindKindNotBelow(SqlNode *node, int kind, int stopKind, void *slot)
{
    // A stopKind node of another kind answers 0, cutting off its subtree and its following
    // siblings.
    if (node && node->kind == stopKind && node->kind != kind)
        return 0;
    return sqlt_FindKind(node, kind, slot);
}

int sqlt_CollectKind(SqlNode *node, int kind, void *array)
{
    if (!node || !array)
        return 0;
    // A match answers 1 too, so matches nested below a match are collected as well, in pre-order.
    if (node->kind != kind)
        return 1;
    try {
        static_cast<std::vector<SqlNode *> *>(array)->push_back(node);
    } catch (const std::bad_alloc &) {
        // A failed push answers 0, which cuts the walk short here.
        return 0;
    }
    return 1;
}

int sqlt_CollectKindNotBelow(SqlNode *node, int kind, int stopKind, void *array)
{
    if (node && node->kind == stopKind && node->kind != kind)
        return 0;
    return sqlt_CollectKind(node, kind, array);
}
