// Data at execution gathered by the back end (the V2 capability): the block
// goes out with such values marked, the back end asks for them through
// ParamData and receives each piece through PutData.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/conv_send.h"
#include "exec/convert.h"
#include "exec/st_build.h"
#include "exec/st_internal.h"
#include "exec/st_setpos.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rb_ops.h"
#include "util/acp.h"
#include "util/unaligned.h"

namespace {

struct V2TypeRow {
    int16_t cType;
    ValueType vt;
    uint32_t width;
};

const V2TypeRow kV2Types[] = {
    {SQL_C_NUMERIC, VT_DOUBLE, 8},   {SQL_C_DOUBLE, VT_DOUBLE, 8},     {SQL_C_LONG, VT_LONG, 4},
    {SQL_C_SLONG, VT_LONG, 4},       {SQL_C_SHORT, VT_SHORT, 2},       {SQL_C_SSHORT, VT_SHORT, 2},
    {SQL_C_FLOAT, VT_FLOAT, 4},      {SQL_C_DATE, VT_DATE, 6},         {SQL_C_TYPE_DATE, VT_DATE, 6},
    {SQL_C_TIME, VT_TIME, 6},        {SQL_C_TYPE_TIME, VT_TIME, 6},    {SQL_C_TIMESTAMP, VT_TIMESTAMP, 16},
    {SQL_C_TYPE_TIMESTAMP, VT_TIMESTAMP, 16}, {SQL_C_UTINYINT, VT_UTINYINT, 1}, {SQL_C_SBIGINT, VT_CHAR, 32},
    {SQL_C_UBIGINT, VT_CHAR, 32},    {SQL_C_TINYINT, VT_TINYINT, 1},   {SQL_C_STINYINT, VT_TINYINT, 1},
    {SQL_C_ULONG, VT_ULONG, 4},      {SQL_C_USHORT, VT_USHORT, 2},     {SQL_C_GUID, VT_CHAR, 36},
    {SQL_C_WCHAR, VT_WCHAR, 0},      {SQL_C_BIT, VT_BIT, 1},           {SQL_C_BINARY, VT_BINARY, 0},
};

// One piece on its way to the back end; owns its bytes.
struct Piece {
    ValueType vt = VT_CHAR;
    int indicator = 0;
    uint8_t *bytes = nullptr;
    int64_t size = 0;
    ~Piece() { std::free(bytes); }
};

int NewBytes(Piece *p, int64_t size)
{
    p->bytes = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1));
    p->size = size;
    return p->bytes ? 0 : ERR_MEMORY_ALLOCATION;
}

// Wide text of the piece as ANSI code-page text, for a back end that takes
// narrow text only.
int PutDataToNarrow(Piece *p)
{
    if (p->vt != VT_WCHAR || p->indicator == SQL_NULL_DATA)
        return 0;
    const int64_t units = p->size / 2;
    char *ansi = ACP_DupFromWideN<SQLWCHAR>(reinterpret_cast<const SQLWCHAR *>(p->bytes), units);
    if (!ansi)
        return ERR_MEMORY_ALLOCATION;
    std::free(p->bytes);
    p->bytes = reinterpret_cast<uint8_t *>(ansi);
    p->size = static_cast<int64_t>(std::strlen(ansi));
    p->vt = VT_CHAR;
    return 0;
}

// The C type (and SQL type) of the value the back end asked for: in an
// execute, the parameter at the V2 index; in SQLSetPos, the bound column
// (which has no SQL type).  False when there is none.
bool PieceTarget(Stmt *s, int16_t *cType, int16_t *sqlType)
{
    const uint16_t number = static_cast<uint16_t>(s->ex->v2Index + 1);
    if (s->daeState == DAE_EXECUTE) {
        const ParamBinding *b = HStmtGetParamBinding(number, s);
        if (!b)
            return false;
        *cType = b->cType;
        *sqlType = b->sqlType;
        return true;
    }
    const ColBinding *b = s->daeState == DAE_SETPOS ? HStmtFindBoundCol(number, s) : nullptr;
    if (!b)
        return false;
    *cType = b->head.cType;
    *sqlType = 0;
    return true;
}

} // namespace

ValueType CTypeToValueType(int16_t cType, uint32_t *width)
{
    for (const V2TypeRow &r : kV2Types) {
        if (r.cType == cType) {
            if (width)
                *width = r.width;
            return r.vt;
        }
    }
    if (width)
        *width = 0;
    return VT_CHAR;
}

SQLRETURN StmtExecuteV2DAE(Stmt *s)
{
    if (!(s->flags & ST_PREPARED))
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    if (int rc = ParamCheckBindings(s, true))
        return StFail(s, rc);
    s->daeState = DAE_NONE;
    if (uint16_t *status = s->ipd ? s->ipd->arrayStatusPtr : nullptr)
        for (uint64_t r = 0; r < s->paramsetSize; ++r)
            status[r] = SQL_PARAM_DIAG_UNAVAILABLE;
    ParamCountClasses(s, true);
    ParamBlock pb;
    if (int rc = ParamBuildBlock(s, true, &pb))
        return StFail(s, rc);
    if (pb.failRow >= 0)
        return StFail(s, pb.failNumber);
    const uint32_t sent = pb.block ? static_cast<uint32_t>(pb.block->rowsUsed) : 0;
    int rc = ParamSendBlock(s, &pb);
    if (rc == ERR_NEED_DATA) {
        // A block the back end copied is kept until the sequence ends.
        s->daeState = DAE_EXECUTE;
        s->ex->v2Block = pb.block;
        pb.block = nullptr;
        s->ex->v2RowsSent = sent;
        s->diag.errNum = ERR_NONE;
        return SQL_NEED_DATA;
    }
    StmtClearColDescs(s);
    return StmtExecOutcome(s, rc, sent, nullptr);
}

SQLRETURN StmtPostExecute(Stmt *s, int number, uint32_t rowsSent)
{
    StmtClearColDescs(s);
    if (s->ex->v2Block) {
        RB_Free(s->ex->v2Block);
        std::free(s->ex->v2Block);
    }
    s->ex->v2Block = nullptr;
    return StmtExecOutcome(s, number, rowsSent, nullptr);
}

SQLRETURN StmtParamDataV2(Stmt *s, SQLPOINTER *token)
{
    const DrvOpTable *ops = StOps(s);
    if (s->daeState == DAE_NONE)
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    auto slot = ops ? ops->ParamData : nullptr;
    int32_t index = 0, row = 0;
    void *scratch = nullptr;
    uint16_t *statuses = nullptr;
    OpCall *setPos = s->daeState == DAE_SETPOS ? s->ex->v2SetPos : nullptr;
    int rc = slot ? slot(StDrv(s), &index, &row, &statuses, &scratch) : ERR_NOT_CAPABLE;
    if (statuses && setPos) {
        // SQLSetPos statuses handed over at the end of the sequence.
        std::free(setPos->statuses);
        setPos->statuses = statuses;
        setPos->count = 0;
    } else {
        std::free(statuses);
    }
    s->ex->v2Index = index;
    s->ex->v2Row = row;
    if (SQLULEN *processed = StParamsProcessed(s))
        *processed = static_cast<SQLULEN>(row) + 1;
    if (rc == ERR_NEED_DATA) {
        void *data = nullptr;
        if (s->daeState == DAE_EXECUTE) {
            const ParamBinding *b = index >= 0 ? HStmtGetParamBinding(static_cast<uint16_t>(index + 1), s) : nullptr;
            if (!b)
                return StFail(s, ERR_FUNCTION_SEQUENCE);
            data = b->data;
        } else if (s->daeState == DAE_SETPOS && setPos) {
            // The back end names an entry of the column list and a row of
            // the operation; the token is that row of the bound column.
            const ColBinding *b = index >= 0 && static_cast<size_t>(index) < setPos->columns.size()
                                      ? HStmtFindBoundCol(setPos->columns[static_cast<size_t>(index)], s)
                                      : nullptr;
            if (!b)
                return StFail(s, ERR_FUNCTION_SEQUENCE);
            if (s->cursor.setPosRow > 0)
                row += static_cast<int32_t>(s->cursor.setPosRow) - 1;
            s->ex->v2Index = b->head.column - 1;
            s->ex->v2Row = row;
            data = StmtBindingAt(s, b->head, static_cast<uint32_t>(row)).data;
        } else {
            return StFail(s, ERR_FUNCTION_SEQUENCE);
        }
        if (token)
            *token = data;
        return SQL_NEED_DATA;
    }
    if (s->daeState == DAE_EXECUTE) {
        s->daeState = DAE_NONE;
        return StmtPostExecute(s, rc, s->ex->v2RowsSent);
    }
    if (s->daeState == DAE_SETPOS)
        return StmtSetPosFinish(s, rc);
    s->daeState = DAE_NONE;
    return StFail(s, rc ? rc : ERR_FUNCTION_SEQUENCE);
}

namespace {

bool IsDateTimeSqlType(int16_t t)
{
    return t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP || t == SQL_TIME || t == SQL_TYPE_TIME || t == SQL_DATE ||
           t == SQL_TYPE_DATE;
}

// Date-time text as the struct of its escape; other text travels unchanged.
int DateTimePiece(Piece *p, const void *data, int64_t len, int16_t sqlType)
{
    if (NewBytes(p, len + 32))
        return ERR_MEMORY_ALLOCATION;
    RowBlockColumn probe{VT_CHAR, static_cast<uint32_t>(len), nullptr, nullptr};
    if (int rc = CharToDateTime(p->bytes, static_cast<const char *>(data), static_cast<size_t>(len), &probe, sqlType))
        return rc;
    p->vt = probe.valueType;
    p->size = probe.valueType == VT_CHAR ? len : probe.width;
    return 0;
}

// Hexadecimal text for a binary SQL type as its bytes.
int HexPiece(Piece *p, const void *data, int64_t len)
{
    if (NewBytes(p, len / 2))
        return ERR_MEMORY_ALLOCATION;
    if (int rc = HexToBinary(p->bytes, static_cast<const char *>(data), static_cast<size_t>(len)))
        return rc;
    p->vt = VT_BINARY;
    return 0;
}

// A signed or unsigned BIGINT as decimal text padded with blanks to 31
// characters.
int BigintPiece(Piece *p, const void *data, int16_t cType)
{
    if (NewBytes(p, 32))
        return ERR_MEMORY_ALLOCATION;
    char text[40];
    if (cType == SQL_C_SBIGINT) {
        const long long v = UA_Load<long long>(data);
        std::snprintf(text, sizeof text, "%-*lld", 31, v);
    } else {
        const unsigned long long v = UA_Load<unsigned long long>(data);
        std::snprintf(text, sizeof text, "%-*llu", 31, v);
    }
    std::memcpy(p->bytes, text, 31);
    return 0;
}

// Exact decimal text: the struct's bytes are no double.
int NumericPiece(Piece *p, const void *data)
{
    SQL_NUMERIC_STRUCT num = UA_Load<SQL_NUMERIC_STRUCT>(data);
    if (NewBytes(p, NUMERIC_TEXT_MAX + 1))
        return ERR_MEMORY_ALLOCATION;
    size_t n = 0;
    if (int rc = NumericToChar(reinterpret_cast<char *>(p->bytes), NUMERIC_TEXT_MAX + 1, num, &n))
        return rc;
    p->vt = VT_CHAR;
    p->size = static_cast<int64_t>(n);
    return 0;
}

// A GUID as its 36 characters; only the 16 bytes of the struct are read.
int GuidPiece(Piece *p, const void *data)
{
    SQLGUID guid = UA_Load<SQLGUID>(data);
    if (NewBytes(p, 36))
        return ERR_MEMORY_ALLOCATION;
    GuidToChar(reinterpret_cast<char *>(p->bytes), guid);
    p->vt = VT_CHAR;
    return 0;
}

// The piece of `len` bytes at `data` as the parameter's C and SQL types
// want it sent.  0 or the error number of a value that does not convert.
int MakePiece(Piece *p, const void *data, int64_t len, int16_t cType, int16_t sqlType)
{
    uint32_t width = 0;
    p->vt = CTypeToValueType(cType, &width);
    if (len == SQL_NULL_DATA) {
        p->indicator = SQL_NULL_DATA;
        return 0;
    }
    if (cType == SQL_C_CHAR && IsDateTimeSqlType(sqlType))
        return DateTimePiece(p, data, len, sqlType);
    if (cType == SQL_C_CHAR && (sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY))
        return HexPiece(p, data, len);
    if (cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT)
        return BigintPiece(p, data, cType);
    if (cType == SQL_C_NUMERIC)
        return NumericPiece(p, data);
    if (cType == SQL_C_GUID)
        return GuidPiece(p, data);
    const int64_t size =
        (cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR || width == 0) ? len : width;
    if (NewBytes(p, size))
        return ERR_MEMORY_ALLOCATION;
    std::memcpy(p->bytes, data, static_cast<size_t>(size));
    return 0;
}

}  // namespace

// Hands one piece of the value the back end asked for to PutData, rewritten
// as the parameter's types want (escapes, hex text, BIGINT, NUMERIC and GUID
// as text).  ERR_FUNCTION_SEQUENCE (S1010) outside a sequence, ERR_INVALID_ARGUMENT (S1009),
// ERR_NOT_CAPABLE (S1C00), 22007, 22018, 22003.
SQLRETURN StmtPutDataV2(Stmt *s, SQLPOINTER data, SQLLEN len)
{
    if (s->daeState == DAE_NONE)
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    if (s->daeState != DAE_EXECUTE && s->daeState != DAE_SETPOS)
        return SQL_SUCCESS;
    // SQL_NULL_DATA and SQL_DEFAULT_PARAM need no data pointer.
    if ((!data && len != SQL_NULL_DATA && len != SQL_DEFAULT_PARAM) ||
        (len < 0 && len != SQL_NULL_DATA && len != SQL_NTS && len != SQL_DEFAULT_PARAM))
        return StFail(s, ERR_INVALID_ARGUMENT);
    if (len == SQL_DEFAULT_PARAM)
        return StFail(s, ERR_NOT_CAPABLE);
    int16_t cType = 0;
    int16_t sqlType = 0;
    if (!PieceTarget(s, &cType, &sqlType))
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    // A piece of a fixed-size C type is the type's size, whatever the length says.
    if (len == SQL_NTS)
        len = CTypeSize(cType) > 0 ? CTypeSize(cType) : StPieceTextLength(cType, data);
    Piece p;
    if (int rc = MakePiece(&p, data, len, cType, sqlType))
        return StFail(s, rc);
    if ((s->conn && s->conn->narrowConversion) || !KRS_IsUnicodeBuild())
        if (int rc = PutDataToNarrow(&p))
            return StFail(s, rc);
    const DrvOpTable *ops = StOps(s);
    auto slot = ops ? ops->PutData : nullptr;
    int rc = slot ? slot(StDrv(s), p.vt, p.indicator, p.indicator ? nullptr : p.bytes, p.indicator ? 0 : p.size)
                  : ERR_NOT_CAPABLE;
    if (rc != 0) {
        StmtFetchErrors(s);
        return StFail(s, rc);
    }
    return SQL_SUCCESS;
}
