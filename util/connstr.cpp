// Connection strings by ODBC's SQLDriverConnect grammar.
#include "util/connstr.h"

#include <cstdlib>
#include <cstring>

#include "util/strutil.h"

namespace {

// The first ';' from p on, or the text's end.
const char *PairEnd(const char *p)
{
    const char *semi = strchr(p, ';');
    return semi ? semi : p + strlen(p);
}

// The '}' that closes the braced text beginning after open ("}}" skipped),
// or NULL when the text ends first.
const char *ClosingBrace(const char *open)
{
    for (const char *p = open + 1; *p; ++p) {
        if (*p != '}')
            continue;
        if (p[1] != '}')
            return p;
        ++p;
    }
    return nullptr;
}

}  // namespace

bool CSTR_Next(const char **pos, CstrPair *out)
{
    const char *p = *pos;
    if (!p || !*p)
        return false;
    *out = CstrPair{};
    out->key = p;
    const char *q = p;
    while (*q && *q != '=' && *q != ';')
        ++q;
    out->keyLen = static_cast<size_t>(q - p);
    out->form = CSTR_PLAIN;
    if (*q != '=') {
        *pos = *q ? q + 1 : q;
        return true;
    }
    const char *v = q + 1;
    const char *b = v;
    while (STR_IsBlank(*b))
        ++b;
    const char *end;
    if (*b != '{') {
        end = PairEnd(v);
        out->value = v;
        out->valueLen = static_cast<size_t>(end - v);
    } else if (const char *close = ClosingBrace(b)) {
        const char *after = close + 1;
        while (STR_IsBlank(*after))
            ++after;
        if (*after == ';' || !*after) {
            out->form = CSTR_BRACED;
            out->value = b + 1;
            out->valueLen = static_cast<size_t>(close - b - 1);
            end = after;
        } else {
            out->form = CSTR_TRAILING;
            end = PairEnd(after);
            out->value = v;
            out->valueLen = static_cast<size_t>(end - v);
        }
    } else {
        out->form = CSTR_UNCLOSED;
        end = PairEnd(b);
        out->value = v;
        out->valueLen = static_cast<size_t>(end - v);
    }
    *pos = *end ? end + 1 : end;
    return true;
}

bool CSTR_KeyCopy(const CstrPair &pair, char *out, size_t size)
{
    const char *k = pair.key;
    const char *e = pair.key + pair.keyLen;
    while (k < e && STR_IsBlank(*k))
        ++k;
    while (e > k && STR_IsBlank(e[-1]))
        --e;
    size_t n = static_cast<size_t>(e - k);
    if (!out || n >= size)
        return false;
    memcpy(out, k, n);
    out[n] = '\0';
    return true;
}

char *CSTR_ValueDup(const CstrPair &pair)
{
    char *out = static_cast<char *>(malloc(pair.valueLen + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < pair.valueLen; ++i) {
        out[o++] = pair.value[i];
        if (pair.form == CSTR_BRACED && pair.value[i] == '}')
            ++i;  // "}}" stands for one '}'
    }
    out[o] = '\0';
    return out;
}

bool CSTR_NeedsBraces(const char *value)
{
    if (!value || !*value)
        return false;
    if (STR_IsBlank(value[0]) || STR_IsBlank(value[strlen(value) - 1]))
        return true;
    return strpbrk(value, ";{}=") != nullptr;
}

char *CSTR_Quote(const char *value, bool always)
{
    if (!value)
        value = "";
    size_t n = strlen(value);
    if (!always && !CSTR_NeedsBraces(value)) {
        char *copy = static_cast<char *>(malloc(n + 1));
        if (copy)
            memcpy(copy, value, n + 1);
        return copy;
    }
    size_t closes = 0;
    for (const char *p = value; *p; ++p)
        closes += *p == '}';
    char *out = static_cast<char *>(malloc(n + closes + 3));
    if (!out)
        return nullptr;
    size_t o = 0;
    out[o++] = '{';
    for (const char *p = value; *p; ++p) {
        out[o++] = *p;
        if (*p == '}')
            out[o++] = '}';
    }
    out[o++] = '}';
    out[o] = '\0';
    return out;
}

size_t CSTR_ValueSpan(const char *p, const char *stops)
{
    const char *b = p;
    while (STR_IsBlank(*b))
        ++b;
    if (*b != '{')
        return strcspn(p, stops);
    const char *close = ClosingBrace(b);
    if (!close)
        return strlen(p);
    size_t n = static_cast<size_t>(close + 1 - p);
    return n + strcspn(close + 1, stops);
}
