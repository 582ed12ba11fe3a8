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
    // Scanning begins after the '{'. Example: in "{a}}b}" the "}}" is skipped, and the final '}'
    // is returned.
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

// Reads one key=value pair at *pos and moves *pos past its ';'. Returns false only for NULL or
// empty input, so callers loop until then.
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
    // A key with no '=' (such as "DSN;") ends at ';' or at the text's end, and the value fields
    // keep CstrPair{}'s defaults.
    if (*q != '=') {
        *pos = *q ? q + 1 : q;
        return true;
    }
    const char *v = q + 1;
    const char *b = v;
    while (STR_IsBlank(*b))
        ++b;
    const char *end;
    // A plain value keeps its leading blanks and cannot hold ';'.
    if (*b != '{') {
        end = PairEnd(v);
        out->value = v;
        out->valueLen = static_cast<size_t>(end - v);
    } else if (const char *close = ClosingBrace(b)) {
        const char *after = close + 1;
        while (STR_IsBlank(*after))
            ++after;
        // Only blanks may follow the closing brace. Otherwise the pair is CSTR_TRAILING: "{a;b}x"
        // is taken raw up to the next ';' after the brace, braces included.
        if (*after == ';' || !*after) {
            out->form = CSTR_BRACED;
            out->value = b + 1;
            // The length excludes both braces; any "}}" inside stays doubled until CSTR_ValueDup
            // collapses it.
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
        // With no closing brace, the value runs from the '=' to the first ';' after the '{'.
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
    // Blanks are trimmed at both ends. The copy is refused when out is NULL or when the trimmed
    // key and its NUL exceed size.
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
        // Only braced values collapse "}}". The output never grows, so valueLen + 1 bytes are
        // enough.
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
    // A value needs braces when it has leading or trailing blanks or any of ";{}=". An empty value
    // needs none.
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
    // The block holds two braces, the NUL and one extra byte per '}'. Example: "a}b" (n 3, closes
    // 1) becomes "{a}}b}" in 7 bytes.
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
    // Unbraced values end at the first stop character. A braced value is skipped whole, so stops
    // inside the braces do not end it, and an unclosed brace takes the rest of the text.
    if (*b != '{')
        return strcspn(p, stops);
    const char *close = ClosingBrace(b);
    if (!close)
        return strlen(p);
    // Example: p "{a;b};x" with stops ";": the close is at index 4, n is 5, and no more characters
    // follow before ';', so the span is 5.
    size_t n = static_cast<size_t>(close + 1 - p);
    return n + strcspn(close + 1, stops);
}

namespace {

// Parts of a key's name that make its value secret (PW alone too).
const char *const kSecretParts[] = {"PASS", "PASW", "PSW", "PWD", "SECRET"};
constexpr char kValueEnds[] = ";\r\n";
// '&' also ends a value, but only for keys found in a URL query.
constexpr char kQueryValueEnds[] = ";&\r\n";

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' ||
           c == '.';
}

// The secret key that begins at p (a name not preceded by a name character,
// blanks, then "="): the length of key and "=" in *len and the characters
// that end its value (also '&' in a URL's query); NULL if none.
const char *SecretKeyAt(const char *line, const char *p, size_t *len)
{
    // Keys are matched only at the start of a name. In "xPWD=" the check at 'P' fails, and the
    // name tested is "xPWD", found from 'x'.
    if (p > line && IsNameChar(p[-1]))
        return nullptr;
    size_t k = 0;
    while (IsNameChar(p[k]))
        ++k;
    if (k == 0 || !CSTR_SecretName(p, k))
        return nullptr;
    size_t e = k;
    // Only spaces, not tabs, may come between the name and '='.
    while (p[e] == ' ')
        ++e;
    if (p[e] != '=')
        return nullptr;
    *len = e + 1;
    return p > line && (p[-1] == '?' || p[-1] == '&') ? kQueryValueEnds : kValueEnds;
}

}  // namespace

bool CSTR_SecretName(const char *name, size_t n)
{
    char upper[64];
    // Names longer than 63 characters are judged by their first 63.
    if (n >= sizeof upper)
        n = sizeof upper - 1;
    for (size_t i = 0; i < n; ++i)
        upper[i] = UpperAscii(name[i]);
    upper[n] = '\0';
    if (strcmp(upper, "PW") == 0)
        return true;
    // Case-insensitive substring match: "db_password" becomes "DB_PASSWORD", which holds "PASS".
    for (const char *part : kSecretParts)
        if (strstr(upper, part))
            return true;
    return false;
}

// Copies line with each secret value replaced by "***", keeping the key and its '='. With out NULL
// it returns the whole masked length without the NUL; with a buffer, scanning stops once the
// buffer is full.
size_t CSTR_MaskSecrets(const char *line, char *out, size_t size)
{
    size_t o = 0;
    auto put = [&](const char *s, size_t n) {
        if (out && size) {
            // Writes only what leaves room for the NUL. Example: size 8, o 5, n 3 copies 2 bytes,
            // and the NUL later goes at index 7.
            size_t fit = o + n >= size ? (o + 1 < size ? size - 1 - o : 0) : n;
            memcpy(out + o, s, fit);
        }
        o += n;
    };
    const char *p = line ? line : "";
    while (*p && (!out || o + 1 < size)) {
        size_t k = 0;
        const char *ends = SecretKeyAt(line, p, &k);
        if (ends) {
            put(p, k);
            p += k;
            // The value is skipped, braces included, and always replaced by three stars whatever
            // its length: "UID=a;PWD={x;y};" becomes "UID=a;PWD=***;".
            p += CSTR_ValueSpan(p, ends);
            put("***", 3);
        } else {
            put(p, 1);
            ++p;
        }
    }
    if (out && size)
        out[o < size ? o : size - 1] = '\0';
    return o;
}
