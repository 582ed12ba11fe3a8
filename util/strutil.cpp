// Text helpers shared by the handle layer, the back end and the cursor library.
#include "util/strutil.h"

#include "util/utf8.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int64_t kNts = -3;  // SQL_NTS
const size_t kPathBuf = 255;

// std::isspace and std::toupper take an unsigned char value or EOF, so the char is widened through
// unsigned char first. A byte above 0x7F stays non-negative that way, and the process's locale
// decides the answer.
bool str_IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
int str_Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// Length of a text given as (text, n or SQL_NTS): never reads past n bytes or
// past the text's NUL; other negative lengths count as empty.
size_t str_Len(const char *text, int64_t n)
{
    // A null text counts as empty, so callers may pass its length on with "" substituted for the
    // text.
    if (!text)
        return 0;
    if (n == kNts)
        return std::strlen(text);
    if (n < 0)
        return 0;
    // strnlen stops at the first NUL within n: ("ab\0cd", 5) gives 2.
    return strnlen(text, static_cast<size_t>(n));
}

// Copies len bytes and adds a terminator, so len 0 gives a one-byte empty text; text is read only
// when len is nonzero.
char *str_Dup(const char *text, size_t len)
{
    char *copy = static_cast<char *>(std::malloc(len + 1));
    if (!copy)
        return nullptr;
    if (len)
        std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

bool str_IsSep(char c) { return c == '\\' || c == '/'; }

} // namespace

// Walks back from the NUL over blanks and writes the new NUL there: "ab  " becomes "ab" and the
// result points at 'b'; "   " becomes "" with a null result.
char *STR_RTrim(char *text)
{
    if (!text || !*text)
        return nullptr;
    char *end = text + std::strlen(text);
    while (end > text && str_IsSpace(end[-1]))
        --end;
    *end = '\0';
    return end > text ? end - 1 : nullptr;
}

const char *STR_SkipBlanks(const char *text)
{
    if (!text)
        return nullptr;
    while (*text && str_IsSpace(*text))
        ++text;
    return text;
}

const char *STR_MatchKeywordEx(const char *keyword, const char *text, int exact)
{
    if (!keyword || !text)
        return nullptr;
    const char *p = STR_SkipBlanks(text);
    // Each keyword character must meet a text character: a text that ends first fails. An empty
    // keyword skips the loop, so it matches only a text that is blank or empty.
    for (; *keyword; ++keyword, ++p) {
        if (!*p)
            return nullptr;
        bool same = exact ? *keyword == *p : str_Upper(*keyword) == str_Upper(*p);
        if (!same)
            return nullptr;
    }
    if (!*p)
        return p;
    // The keyword must end a word: "SELECTX" fails for "select", while "  select  a" returns a
    // pointer to "a".
    if (!str_IsSpace(*p))
        return nullptr;
    return STR_SkipBlanks(p);
}

int STR_BoolWord(const char *text, int64_t len)
{
    // The length must be given in bytes: SQL_NTS, like any length below 1, answers -1.
    if (!text || len <= 0)
        return -1;
    // Without the locale: the application's must not change what a word is.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char *b = text, *e = text + len;
    // The blanks are space and '\t' to '\r' (tab, LF, VT, FF, CR), tested without the locale.
    while (b < e && blank(*b))
        ++b;
    while (e > b && blank(e[-1]))
        --e;
    const size_t n = static_cast<size_t>(e - b);
    if (n == 0)
        return -1;
    // "o" alone could be on or off: those two need two letters.
    static const struct {
        const char *word;
        size_t least;
        int value;
    } kWords[] = {{"true", 1, 1}, {"yes", 1, 1}, {"on", 2, 1}, {"1", 1, 1},
                  {"false", 1, 0}, {"no", 1, 0}, {"off", 2, 0}, {"0", 1, 0}};
    // The trimmed text must be a prefix of the word at least `least` long. "OF" fails "on" at its
    // second letter and matches "off", giving 0. "O" is too short for "on" and "off", so it gives
    // -1.
    for (const auto &w : kWords) {
        if (n < w.least || n > std::strlen(w.word))
            continue;
        size_t i = 0;
        // Because n never exceeds the word's length, w.word[i] is never its terminator, and an
        // embedded NUL in the text ends the match.
        while (i < n && (b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i]) == w.word[i])
            ++i;
        if (i == n)
            return w.value;
    }
    return -1;
}

const char *STR_MatchKeyword(const char *keyword, const char *text)
{
    return STR_MatchKeywordEx(keyword, text, 0);
}

const char *STR_MatchKeywordCase(const char *keyword, const char *text)
{
    return STR_MatchKeywordEx(keyword, text, 1);
}

// An empty pattern matches at once, so the text itself comes back, even an empty one; upper-casing
// follows the locale.
const char *STR_IStrStr(const char *text, const char *pattern)
{
    if (!text || !pattern)
        return nullptr;
    size_t lt = std::strlen(text);
    size_t lp = std::strlen(pattern);
    if (lp > lt)
        return nullptr;
    for (size_t i = 0; i + lp <= lt; ++i) {
        // The first-character test only filters candidates. The while loop below rechecks from k =
        // 1, so the first character is not compared twice.
        if (lp && str_Upper(text[i]) != str_Upper(pattern[0]))
            continue;
        size_t k = 1;
        while (k < lp && str_Upper(text[i + k]) == str_Upper(pattern[k]))
            ++k;
        if (k >= lp)
            return text + i;
    }
    return nullptr;
}

const char *STR_ChangeExt(const char *path, const char *ext, int mode)
{
    static char buffer[kPathBuf];
    if (!path)
        path = "";
    if (!ext)
        ext = "";

    size_t len = std::strlen(path);
    size_t element = len;
    // element ends up just after the last '\' or '/', so a dot in a directory name never counts.
    while (element > 0 && !str_IsSep(path[element - 1]))
        --element;
    const char *dot = std::strrchr(path + element, '.');
    if (dot == path + element)
        dot = nullptr;  // a leading dot names the file, it starts no extension

    size_t keep = len;
    const char *add = nullptr;
    // With mode 1 a null ext counts as "". Its dot is still written, so "a.txt" gives "a.". Modes
    // other than 0, 1 and 2 return a plain copy.
    if (mode == 0 && dot) {
        keep = static_cast<size_t>(dot - path);
    } else if (mode == 1) {
        keep = dot ? static_cast<size_t>(dot - path) : len;
        add = ext;
    } else if (mode == 2 && !dot) {
        add = ext;
    }

    size_t total = keep + (add ? 1 + std::strlen(add) : 0);
    // kPathBuf - 1 bytes is the most that fits: a 250-byte path plus ".ext" needs 255 and comes
    // back as "".
    if (total > kPathBuf - 1) {
        buffer[0] = '\0';
        return buffer;
    }
    std::memcpy(buffer, path, keep);
    if (add) {
        buffer[keep] = '.';
        std::memcpy(buffer + keep + 1, add, std::strlen(add));
    }
    buffer[total] = '\0';
    return buffer;
}

void SYS_ProgramNameOf(const char *program, char out[255])
{
    out[0] = '\0';
    if (program) {
        const char *start = program;
        for (const char *p = program; *p; ++p) {
            if (str_IsSep(*p))
                start = p + 1;
        }
        // The last dot wins, so "a.b.exe" gives "A.B"; the first blank counts only when the
        // element holds no dot.
        const char *end = std::strrchr(start, '.');
        if (!end)
            end = std::strchr(start, ' ');
        if (!end)
            end = start + std::strlen(start);
        size_t len = static_cast<size_t>(end - start);
        if (len > 254)
            len = 254;
        for (size_t i = 0; i < len; ++i)
            out[i] = static_cast<char>(str_Upper(start[i]));
        out[len] = '\0';
    }
    // The comparison runs after upper-casing, so "krnl386.exe" also becomes "WOW".
    if (std::strcmp(out, "KRNL386") == 0)
        std::strcpy(out, "WOW");
    else if (!out[0])
        std::strcpy(out, "Unknown");
}

const char *SYS_ProgramName()
{
    // argv[0] of /proc/self/cmdline: the program part of the command line,
    // with the arguments already set apart. Initialised once, thread-safely.
    static const struct Name {
        char text[255];
        Name()
        {
            char line[4096] = {0};
            const char *program = nullptr;
            if (FILE *f = std::fopen("/proc/self/cmdline", "rb")) {
                size_t got = std::fread(line, 1, sizeof line - 1, f);
                std::fclose(f);
                line[got] = '\0';
                // If the file cannot be opened or reads empty, program stays null and the name
                // becomes "Unknown".
                if (got)
                    program = line;
            }
            SYS_ProgramNameOf(program, text);
        }
    } name;
    return name.text;
}

// text must not be null. With size 4, "hello" gives "hel" and a result of 3.
int STR_CopyCut(char *buf, int size, const char *text)
{
    if (!buf || size <= 0)
        return 0;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int STR_CopyN(char **out, const char *text, int64_t n)
{
    if (!out)
        return 0;
    // When text is null the length is 0, so str_Dup copies nothing from the "" put in its place.
    // The only sign of failure is a null *out.
    size_t len = str_Len(text, n);
    *out = str_Dup(text ? text : "", len);
    return 0;
}

int STR_CopyUnquoted(char **out, const char *text, int64_t n)
{
    if (!out)
        return 0;
    size_t len = str_Len(text, n);
    // A text of two quotes ("''") gives an empty copy. Doubled quotes inside are kept as they
    // stand, unlike in STR_Unquote.
    if (len > 1 && (text[0] == '\'' || text[0] == '"') && text[len - 1] == text[0]) {
        *out = str_Dup(text + 1, len - 2);
        return 0;
    }
    *out = str_Dup(text ? text : "", len);
    return 0;
}

char *STR_Quote(const char *text, int64_t n, char quote)
{
    if (!text)
        text = "";
    size_t len = str_Len(text, n);
    if (quote == ' ' || quote == '\0')
        return str_Dup(text, len);
    size_t inner = 0;
    for (size_t i = 0; i < len; ++i)
        inner += text[i] == quote ? 2 : 1;
    // inner counts the doubled bytes; 3 more bytes hold the two quotes and the NUL. "it's" with '
    // needs 5 + 3 bytes and gives 'it''s'.
    char *copy = static_cast<char *>(std::malloc(inner + 3));
    if (!copy)
        return nullptr;
    char *w = copy;
    *w++ = quote;
    for (size_t i = 0; i < len; ++i) {
        *w++ = text[i];
        if (text[i] == quote)
            *w++ = quote;
    }
    *w++ = quote;
    *w = '\0';
    return copy;
}

char *STR_Unquote(const char *text, int64_t n, char quote)
{
    if (!text)
        text = "";
    size_t len = str_Len(text, n);
    if (quote == ' ' || quote == '\0' || len < 2 || text[0] != quote || text[len - 1] != quote)
        return str_Dup(text, len);
    // len - 2 inner bytes plus a NUL; collapsing doubled quotes only shortens the text. "'a''b'"
    // takes 5 bytes and gives a'b.
    char *copy = static_cast<char *>(std::malloc(len - 1));
    if (!copy)
        return nullptr;
    char *w = copy;
    for (size_t i = 1; i < len - 1; ++i) {
        *w++ = text[i];
        // The test i + 1 < len - 1 keeps the closing quote from pairing with a quote just before
        // it. A single quote inside stays as it is.
        if (text[i] == quote && i + 1 < len - 1 && text[i + 1] == quote)
            ++i;
    }
    *w = '\0';
    return copy;
}

char *STR_IdentNormal(const char *text, int64_t n, char quote, int quotedCase, int identCase, int utf8)
{
    if (!text)
        text = "";
    const size_t len = str_Len(text, n);
    // This test matches STR_Unquote's own, so the letter case chosen follows whether the quotes
    // really came off.
    const bool quoted = quote != ' ' && quote != '\0' && len >= 2 && text[0] == quote && text[len - 1] == quote;
    char *plain = STR_Unquote(text, static_cast<int64_t>(len), quote);
    const int letterCase = quoted ? quotedCase : identCase;
    if (!plain || (letterCase != STR_CASE_UPPER && letterCase != STR_CASE_LOWER))
        return plain;
    if (utf8) {
        // A simple case mapping keeps a character within the BMP: at most
        // half as many bytes again.
        const size_t size = std::strlen(plain) * 2 + 1;
        char *folded = static_cast<char *>(std::realloc(plain, size));
        if (!folded) {
            std::free(plain);
            return nullptr;
        }
        // Both calls map the block in place and return it, so the caller frees the same block.
        // When the wide copy cannot be made, the text stays unchanged.
        return letterCase == STR_CASE_UPPER ? UTF8_Upper(folded, static_cast<int64_t>(size))
                                            : UTF8_Lower(folded, static_cast<int64_t>(size));
    }
    // Bytes above 0x7F are left alone, so non-ASCII letters keep their case here.
    for (char *p = plain; *p; ++p) {
        if (letterCase == STR_CASE_UPPER && *p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
        else if (letterCase == STR_CASE_LOWER && *p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    }
    return plain;
}

char *STR_Dup(const char *text)
{
    // Unlike s_strdup, a null text answers null rather than an empty copy.
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

// Takes an int, so EOF (like any other non-digit) gives -1; 'B' gives 11.
int STR_HexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
