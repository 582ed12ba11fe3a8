// The statement side of descriptors.
#include "odbc/desc_stmt.h"

#include "odbc/handles.h"
#include "odbc/layer_links.h"
#include "odbc/contract/typed_value.h"
#include "odbc/stmt_bind.h"
#include "odbc/stmtattr.h"

// ---- bindings ----
// The statement's own records (stmt_bind.h) hold the bindings; the
// descriptor records mirror them.

namespace {

// A slot counts as bound only when it is non-null and its number is nonzero. The reset in
// UnbindParam sets number to 0, so a cleared slot reads as unbound.
bool ParamBound(const ParamBinding *p) { return p && p->number != 0; }

void UnbindParam(Stmt *s, ParamBinding *p)
{
    // The row value buffers are freed when there is no connection or cn_hasV2DAE is clear. With
    // the flag set, the record is only reset below.
    if (!s->conn || !s->conn->cn_hasV2DAE)
        FreeRowValueBufs(&p->rowValues, static_cast<uint64_t>(p->rowCount), &p->rowLengths);
    *p = ParamBinding{};
}

} // namespace

// Column bindings come from the bound-column list, so a missing column is the only unbound case. A
// column has no octet size or parameter type, so both read 0.
bool DescStmtFindBinding(Stmt *s, bool row, uint16_t n, DescBinding *out)
{
    if (row) {
        const ColBinding *b = HStmtFindBoundCol(n, s);
        if (!b)
            return false;
        *out = DescBinding{b->head.cType, b->head.bufferLength, 0, b->head.data, b->head.octetLengthPtr,
                           b->head.indicatorPtr, 0};
        return true;
    }
    // A parameter slot can exist and still be unbound, so the lookup result must also pass
    // ParamBound.
    const ParamBinding *p = HStmtGetParamBinding(n, s);
    if (!ParamBound(p))
        return false;
    *out = DescBinding{p->cType, p->bufferLength, p->octetSize, p->data, p->octetLengthPtr, p->indicatorPtr,
                       p->paramType};
    return true;
}

// A column is removed from the list outright. A parameter only loses its data pointer: its number,
// types and length pointers stay, so ParamBound still holds for it.
void DescStmtUnbindData(Stmt *s, bool row, uint16_t n)
{
    if (row) {
        HStmtRemoveBoundCol(s, n);
    } else if (ParamBinding *p = HStmtGetParamBinding(n, s)) {
        p->data = nullptr;
    }
}

void DescStmtSetBindingPtr(Stmt *s, bool row, uint16_t n, DescBindPtr which, SQLLEN *ptr)
{
    // The address of the field to change is chosen first and written at the end. If column n is
    // not in the list or parameter n is unbound, octet stays null and nothing is written.
    SQLLEN **octet = nullptr, **ind = nullptr;
    if (row) {
        if (ColBinding *b = HStmtFindBoundCol(n, s)) {
            octet = &b->head.octetLengthPtr;
            ind = &b->head.indicatorPtr;
        }
    } else if (ParamBinding *p = HStmtGetParamBinding(n, s); ParamBound(p)) {
        octet = &p->octetLengthPtr;
        ind = &p->indicatorPtr;
    }
    if (octet)
        *(which == DBP_OCTET_LENGTH ? octet : ind) = ptr;
}

// The int64_t value is narrowed to the field's own type, so SQL type, digits and parameter type
// keep only 16 bits.
bool DescStmtSetParamItem(Stmt *s, uint16_t n, DescParamItem item, int64_t v)
{
    ParamBinding *p = HStmtGetParamBinding(n, s);
    if (!ParamBound(p))
        return false;
    switch (item) {
    case DPI_SQL_TYPE: p->sqlType = static_cast<int16_t>(v); break;
    case DPI_COLUMN_SIZE: p->columnSize = static_cast<uint64_t>(v); break;
    case DPI_DIGITS: p->decimalDigits = static_cast<int16_t>(v); break;
    case DPI_PARAM_TYPE: p->paramType = static_cast<int16_t>(v); break;
    }
    // Each successful change clears ST_PARAMTYPES_SENT, so the statement shows its parameter types
    // as not sent.
    s->flags &= static_cast<uint16_t>(~ST_PARAMTYPES_SENT);
    return true;
}

int16_t DescStmtParamSqlType(Stmt *s, uint16_t n)
{
    const ParamBinding *p = HStmtGetParamBinding(n, s);
    // An unbound parameter gives 0, the same result as a parameter bound with SQL type 0.
    return ParamBound(p) ? p->sqlType : 0;
}

void DescStmtUnbindAllCols(Stmt *s)
{
    // Each pass removes the current head by its column number, and the loop ends when the list is
    // empty.
    while (s->boundCols)
        HStmtRemoveBoundCol(s, s->boundCols->b.head.column);
}

void DescStmtUnbindAllParams(Stmt *s) { HStmtResetParams(s); }

void DescStmtUnbindColsAbove(Stmt *s, uint16_t n)
{
    for (ColBindingNode *node = s->boundCols; node;) {
        // next is saved before the removal, because the current node may not survive
        // HStmtRemoveBoundCol.
        ColBindingNode *next = node->next;
        if (node->b.head.column > n)
            HStmtRemoveBoundCol(s, node->b.head.column);
        node = next;
    }
}

void DescStmtUnbindParamsAbove(Stmt *s, uint16_t n)
{
    // Clears the slots from index n up to paramCapacity. For example, n = 2 with capacity 5 clears
    // indices 2, 3 and 4.
    for (uint16_t i = n; i < s->paramCapacity; ++i)
        UnbindParam(s, &s->paramBindings[i]);
}

// Binding goes through the Core_Links table, so this file reaches the statement layer's bind code
// only through that pointer.
int DescStmtBindCol(Stmt *s, uint16_t n, int16_t cType, void *data, int64_t bufLen, SQLLEN *ind)
{
    return Core_Links().stmt->BindCol(s, n, cType, data, bufLen, ind);
}

int DescStmtBindParam(Stmt *s, uint16_t n, int16_t paramType, int16_t cType, int16_t sqlType,
                      uint64_t columnSize, int16_t digits, void *data, int64_t bufLen,
                      SQLLEN *octetLengthPtr, SQLLEN *ind)
{
    return Core_Links().stmt->BindParam(s, n, paramType, cType, sqlType, columnSize, digits, data, bufLen,
                                        octetLengthPtr, ind);
}

// ---- attributes ----

SQLRETURN DescStmtSetRowArraySize(Stmt *s, uint64_t size, int *err)
{
    *err = HStmtSetRowArraySize(s, size);
    // HStmtSetRowArraySize answers 0, ERR_OPTION_VALUE_CHANGED or another number. The second
    // becomes SQL_SUCCESS_WITH_INFO and any other nonzero value becomes SQL_ERROR; *err keeps the
    // number in every case.
    if (*err == 0)
        return SQL_SUCCESS;
    return *err == ERR_OPTION_VALUE_CHANGED ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

int DescStmtSetParamset(Stmt *s, uint64_t size, SQLULEN *processed)
{
    // Without parameter arrays the size can only be 1; the processed
    // pointer is still the application's.
    if (int err = HStmtSetParamset(s, size, processed))
        return err;
    // The IPD pointer is set only after the statement accepted the size, and only when the
    // statement has an IPD.
    if (s->ipd)
        s->ipd->rowsProcessedPtr = processed;
    return 0;
}

SQLULEN *DescStmtRowsFetchedPtr(Stmt *s) { return s->rowsFetchedPtr; }
void DescStmtSetRowsFetchedPtr(Stmt *s, SQLULEN *p) { s->rowsFetchedPtr = p; }
SQLULEN *DescStmtParamsProcessedPtr(Stmt *s) { return s->paramsProcessedPtr; }

// ---- descriptions ----

int DescStmtNumResultCols(Stmt *s, uint16_t *count)
{
    // Each description routine passes a zeroed StmtDescView to Describe and reads only the member
    // that its DescViewAsk asks for.
    StmtDescView view{};
    int err = Core_Links().stmt->Describe(s, DescViewAsk::Count, 0, &view);
    // *count is written only on success, so on error the caller's value is left as it was.
    if (err == 0)
        *count = view.count;
    return err;
}

const ColDesc *DescStmtColDesc(Stmt *s, uint16_t n, int *err)
{
    StmtDescView view{};
    *err = Core_Links().stmt->Describe(s, DescViewAsk::Column, n, &view);
    // desc is returned even when Describe fails. The view started zeroed, so the result is null
    // unless Describe set it.
    return view.desc;
}

int DescStmtColNames(Stmt *s, uint16_t n)
{
    StmtDescView view{};
    // Describe is called here only for its effect on the column's description; the view is
    // discarded.
    return Core_Links().stmt->Describe(s, DescViewAsk::ColumnNames, n, &view);
}

const ColDesc *DescStmtParamDesc(Stmt *s, uint16_t n)
{
    StmtDescView view{};
    // Any error gives null, the same result as a parameter with no description.
    return Core_Links().stmt->Describe(s, DescViewAsk::Param, n, &view) == 0 ? view.desc : nullptr;
}

bool DescStmtOverride(Stmt *s, int attr, uint16_t column, int32_t *intOut, const char **textOut)
{
    StmtDescView view{};
    // True only when Describe succeeds and TV_Lookup finds the (attr, column) entry. TV_Lookup's
    // last output is not requested.
    return Core_Links().stmt->Describe(s, DescViewAsk::Overrides, 0, &view) == 0 &&
           TV_Lookup(view.overrides, attr, column, intOut, textOut, nullptr) != 0;
}

int DescStmtTypeInfoText(Stmt *s, int column, int16_t sqlType, char *buf)
{
    return Core_Links().stmt->TypeInfoText(s->conn, column, sqlType, buf);
}
