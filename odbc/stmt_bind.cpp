// Statement bindings and the per-row buffers they carry.
#include "odbc/stmt_bind.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "odbc/desc_rec.h"
#include "odbc/handles.h"

namespace {

// True only for a statement with a connection whose cn_hasV2DAE is set; then rebinding, unbinding
// and resetting leave per-row buffers in place, while a statement without a connection has them
// freed.
bool keepsRowBufs(const Stmt *s) { return s->conn && s->conn->cn_hasV2DAE; }

void freeColBinding(Stmt *s, ColBindingNode *node)
{
    if (!keepsRowBufs(s))
        FreeRowValueBufs(&node->b.rowValues, node->b.rowCount, &node->b.rowLengths);
    delete node;
}

} // namespace

// ---- bound columns ----

int HStmtSetBoundCol(Stmt *s, const ColBinding *b)
{
    for (ColBindingNode *n = s->boundCols; n; n = n->next) {
        if (n->b.head.column == b->head.column) {
            // The old row buffers are freed only when the new binding brings different pointers,
            // so rebinding with the same buffers does not free what the copy below keeps.
            if (!keepsRowBufs(s) && (n->b.rowValues != b->rowValues || n->b.rowLengths != b->rowLengths))
                FreeRowValueBufs(&n->b.rowValues, n->b.rowCount, &n->b.rowLengths);
            n->b = *b;
            return 0;
        }
    }
    // New columns go at the tail, so the list stays in first-binding order; a rebind above keeps
    // its place.
    auto *node = new (std::nothrow) ColBindingNode{nullptr, *b};
    if (!node)
        return ERR_MEMORY_ALLOCATION;
    ColBindingNode **tail = &s->boundCols;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return 0;
}

int HStmtRemoveBoundCol(Stmt *s, uint16_t column)
{
    // Unlinks through the link pointer itself, so the head needs no special case; an unbound
    // column also answers 0.
    for (ColBindingNode **p = &s->boundCols; *p; p = &(*p)->next) {
        if ((*p)->b.head.column == column) {
            ColBindingNode *gone = *p;
            *p = gone->next;
            freeColBinding(s, gone);
            return 0;
        }
    }
    return 0;
}

int HStmtUnbindCols(Stmt *s)
{
    // Detaching the head before freeing keeps boundCols a valid list at every step.
    while (ColBindingNode *n = s->boundCols) {
        s->boundCols = n->next;
        freeColBinding(s, n);
    }
    if (s->ard && DescRecCount(s->ard) > 0) {
        DescTruncateRecs(s->ard, 0);
        s->ard->count = 0;
    }
    return 0;
}

ColBinding *HStmtFindBoundCol(uint16_t n, Stmt *s)
{
    for (ColBindingNode *node = s->boundCols; node; node = node->next)
        if (node->b.head.column == n)
            return &node->b;
    return nullptr;
}

// ---- parameter bindings ----

int HStmtSetParamBinding(Stmt *s, const ParamBinding *b)
{
    if (b->number == 0 || b->number > STMT_MAX_PARAMS)
        return ERR_INVALID_PARAMETER_NUMBER;
    if (b->number > s->paramCapacity) {
        // Grows with nine spare slots, capped at STMT_MAX_PARAMS: number 3 on an empty statement
        // gives 12 slots, number 1020 gives 1029 cut to 1024, which is still at least number.
        uint32_t cap = b->number + 9u;
        if (cap > STMT_MAX_PARAMS)
            cap = STMT_MAX_PARAMS;
        // calloc zeroes new slots, so unbound entries read as number 0 with null buffers, and
        // their summaries are zero.
        auto *arr = static_cast<ParamBinding *>(calloc(cap, sizeof(ParamBinding)));
        auto *sum = static_cast<ParamSummary *>(calloc(cap, sizeof(ParamSummary)));
        if (!arr || !sum) {
            free(arr);
            free(sum);
            return ERR_MEMORY_ALLOCATION;
        }
        if (s->paramCapacity) {
            memcpy(arr, s->paramBindings, sizeof(ParamBinding) * s->paramCapacity);
            memcpy(sum, s->paramSummaries, sizeof(ParamSummary) * s->paramCapacity);
        }
        free(s->paramBindings);
        free(s->paramSummaries);
        s->paramBindings = arr;
        s->paramSummaries = sum;
        s->paramCapacity = static_cast<uint16_t>(cap);
    }
    ParamBinding &slot = s->paramBindings[b->number - 1];
    ParamBinding nb = *b;
    // The incoming row fields are dropped and the slot's old buffers freed before the copy.
    if (!keepsRowBufs(s)) {
        nb.rowCount = 0;
        nb.rowValues = nullptr;
        nb.rowLengths = nullptr;
        FreeRowValueBufs(&slot.rowValues, static_cast<uint64_t>(slot.rowCount), &slot.rowLengths);
    }
    slot = nb;
    ParamSummary sum{b->sqlType, b->cType, static_cast<uint32_t>(b->columnSize), b->decimalDigits, b->paramType};
    ParamSummary &held = s->paramSummaries[b->number - 1];
    // A changed type summary clears ST_PARAMTYPES_SENT. A rebind with an identical summary keeps
    // the flag.
    if (memcmp(&held, &sum, sizeof sum) != 0) {
        s->flags &= static_cast<uint16_t>(~ST_PARAMTYPES_SENT);
        held = sum;
    }
    return 0;
}

int HStmtResetParams(Stmt *s)
{
    // With row buffers kept, the loop frees none, but both arrays still go.
    for (uint16_t i = 0; i < s->paramCapacity && !keepsRowBufs(s); ++i)
        FreeRowValueBufs(&s->paramBindings[i].rowValues, static_cast<uint64_t>(s->paramBindings[i].rowCount),
                         &s->paramBindings[i].rowLengths);
    free(s->paramBindings);
    free(s->paramSummaries);
    s->paramBindings = nullptr;
    s->paramSummaries = nullptr;
    s->paramCapacity = 0;
    s->flags &= static_cast<uint16_t>(~ST_PARAMTYPES_SENT);
    return 0;
}

ParamBinding *HStmtGetParamBinding(uint16_t n, Stmt *s)
{
    return n >= 1 && n <= s->paramCapacity ? &s->paramBindings[n - 1] : nullptr;
}

// ---- per-row buffers ----

void FreeRowValueBufs(void ***values, uint64_t count, int64_t **lengths)
{
    // A null value array skips the per-value frees; the lengths are freed either way, and both
    // pointers end null, so a repeated call frees nothing.
    if (*values) {
        for (uint64_t i = 0; i < count; ++i)
            free((*values)[i]);
        free(*values);
    }
    free(*lengths);
    *values = nullptr;
    *lengths = nullptr;
}
