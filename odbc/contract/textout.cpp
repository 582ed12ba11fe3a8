// The writer of texts into application buffers and the reader of text values.
#include "odbc/contract/textout.h"

#include <cstdlib>
#include <cstring>

#include "odbc/contract/errnum.h"
#include "odbc/contract/flavour.h"
#include "util/acp.h"
#include "util/codepage.h"
#include "util/unaligned.h"
#include "util/utf8.h"

namespace {

// Bytes of text that fit in room bytes: the Unicode build keeps narrow text as
// UTF-8 and never splits a sequence; code-page text is cut between bytes.
size_t NarrowCut(const char *text, size_t room)
{
    // The ANSI build keeps code-page text, where any byte boundary is a valid cut.
    if (!KRS_IsUnicodeBuild())
        return room;
    // text[room] is the first byte left out; while it is a UTF-8 continuation byte the cut moves
    // back, dropping the whole sequence. For "aé" (61 C3 A9) and room 2, text[2] is A9, so n
    // becomes 1 and only "a" is kept.
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

int PutNarrow(const char *text, const TextOut &o);

// PutNarrow of the text in the process's code set: cut between its characters.
int PutConverted(const char *text, const TextOut &o)
{
    char16_t *wide = UTF8_DupToWide<char16_t>(text);
    if (!wide)
        return ERR_MEMORY_ALLOCATION;
    // A null buffer of size 0 asks only for the converted length; the text reaches the code set
    // through UTF-16.
    const int64_t len = CP_WideToAnsi(wide, SQL_NTS, static_cast<char *>(nullptr), 0, nullptr);
    // Text with no form in the code set is written unconverted as 'K', which TXT_Converts never
    // accepts, so this cannot come back here.
    if (len < 0) {
        std::free(wide);
        return PutNarrow(text, TextOut{o.buf, o.size, o.len, o.lenBytes, 'K', o.count});
    }
    TXT_PutLen(o, len);
    int rc = 0;
    if (o.buf && o.size > 0)
        ACP_FromWideCopy(static_cast<char *>(o.buf), wide, o.size);
    // The converted text needs len bytes plus its terminator, so a size of len or less is reported
    // as cut.
    if (o.buf && o.size <= len)
        rc = ERR_DATA_TRUNCATED;
    std::free(wide);
    return rc;
}

int PutNarrow(const char *text, const TextOut &o)
{
    if (TXT_Converts(o.width))
        return PutConverted(text, o);
    const size_t len = std::strlen(text);
    TXT_PutLen(o, static_cast<int64_t>(len));
    if (!o.buf)
        return 0;
    char *buf = static_cast<char *>(o.buf);
    // A size above the length leaves room for the terminator, so the whole text is copied with it.
    if (static_cast<uint64_t>(o.size) > len) {
        std::memcpy(buf, text, len + 1);
        return 0;
    }
    // One byte stays for the terminator: "abcd" into size 4 writes "abc" and reports the cut; size
    // 0 writes nothing but still reports it.
    if (o.size > 0) {
        const size_t n = NarrowCut(text, static_cast<size_t>(o.size - 1));
        std::memcpy(buf, text, n);
        buf[n] = '\0';
    }
    return ERR_DATA_TRUNCATED;
}

int PutWide(const char *text, const TextOut &o)
{
    const int64_t units = UTF8_CharCount(text, SQL_NTS);
    const bool chars = o.count == TC_CHARS;
    // The length counts UTF-16 units for a character-counting function and twice that, in bytes,
    // otherwise.
    TXT_PutLen(o, chars ? units : 2 * units);
    if (!o.buf)
        return 0;
    // A byte size is halved to whole units with an odd byte dropped: 7 bytes give room for 3
    // units.
    const int64_t room = chars ? o.size : o.size / 2;
    int64_t written = 0;
    return UTF8_ToWideBuf<SQLWCHAR>(text, static_cast<SQLWCHAR *>(o.buf), room, &written) == 0
               ? 0
               : ERR_DATA_TRUNCATED;
}

} // namespace

bool TXT_Converts(int width) { return width == 'A' && KRS_IsUnicodeBuild() && !CP_AnsiIsUtf8(); }

int64_t TXT_WorkSize(const TextOut &o)
{
    constexpr int64_t kWideFirst = 65537;
    if (!o.buf || o.size <= 0)
        return 1;
    if (o.width != 'W' && !TXT_Converts(o.width))
        return o.size;
    // Each unit may need up to four bytes: a byte-counting wide output of 100 bytes gives 50 units
    // and 201 bytes; from 16384 units on, the result stays 65537.
    const int64_t units = o.width != 'W' || o.count == TC_CHARS ? o.size : o.size / 2;
    return units >= (kWideFirst - 1) / 4 ? kWideFirst : 4 * units + 1;
}

void TXT_PutLen(const TextOut &o, int64_t n)
{
    if (!o.len)
        return;
    switch (o.lenBytes) {
    case 2: {
        // Narrower outputs are clamped to their largest value, so a long text never reports a
        // wrapped length.
        const SQLSMALLINT v = static_cast<SQLSMALLINT>(n > INT16_MAX ? INT16_MAX : n);
        UA_Store(o.len, v);
        break;
    }
    case 4: {
        const SQLINTEGER v = static_cast<SQLINTEGER>(n > INT32_MAX ? INT32_MAX : n);
        UA_Store(o.len, v);
        break;
    }
    default:
        UA_Store(o.len, n);
        break;
    }
}

int TXT_Put(const char *text, const TextOut &o)
{
    // Rejected before the length output is touched.
    if (o.size < 0)
        return ERR_INVALID_LENGTH;
    if (!text)
        text = "";
    return o.width == 'W' ? PutWide(text, o) : PutNarrow(text, o);
}

void TXT_PutNumber(void *buf, uint64_t v, int bytes)
{
    if (!buf)
        return;
    // Any byte count other than 8 stores the low 32 bits.
    if (bytes == 8) {
        const SQLULEN x = static_cast<SQLULEN>(v);
        UA_Store(buf, x);
    } else {
        const SQLUINTEGER x = static_cast<SQLUINTEGER>(v);
        UA_Store(buf, x);
    }
}

char *TXT_In(const void *value, int64_t len, int width)
{
    if (!value || (len < 0 && len != SQL_NTS))
        return nullptr;
    if (width == 'W')
        return UTF8_DupFromWideN<SQLWCHAR>(static_cast<const SQLWCHAR *>(value),
                                           len == SQL_NTS ? SQL_NTS : len / 2);
    const char *text = static_cast<const char *>(value);
    if (TXT_Converts(width))
        return ACP_DupToUtf8N(text, len);
    // An explicit length copies exactly that many bytes, any NUL among them included, and adds a
    // terminator.
    const size_t n = len == SQL_NTS ? std::strlen(text) : static_cast<size_t>(len);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (copy) {
        std::memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}
