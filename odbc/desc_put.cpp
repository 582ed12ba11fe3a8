// Descriptor field value writers.
#include "odbc/desc_put.h"

#include <sql.h>

#include <cstring>

#include "odbc/errors.h"
#include "util/unaligned.h"

// Stores v narrowed to the writer's width when a buffer is given, and always reports that width:
// DW_SMALLINT gives 2, DW_INTEGER and DW_UINTEGER give 4, any other writer gives 8.
int DescPutNumber(DescWriter w, int64_t v, const TextOut &o)
{
    int64_t len = 8;
    switch (w) {
    case DW_SMALLINT:
        if (o.buf)
            *static_cast<int16_t *>(o.buf) = static_cast<int16_t>(v);
        len = 2;
        break;
    case DW_INTEGER:
    case DW_UINTEGER:
        if (o.buf)
            *static_cast<int32_t *>(o.buf) = static_cast<int32_t>(v);
        len = 4;
        break;
    default:
        if (o.buf)
            *static_cast<int64_t *>(o.buf) = v;
        break;
    }
    TXT_PutLen(o, len);
    return 0;
}

int DescPutPointer(const void *p, const TextOut &o)
{
    if (o.buf) {
        // A non-null buffer under 8 bytes is refused; a null buffer only gets the length 8.
        if (static_cast<uint64_t>(o.size) < 8)
            return ERR_INVALID_ARGUMENT;
        UA_Store(o.buf, p);
    }
    TXT_PutLen(o, 8);
    return 0;
}
