// Refusal of client_encoding changes: a small scanner over the statement
// text that sees words, quoted texts and punctuation, and skips comments;
// and of statement texts that are not valid text in their code set.
#include "drv_jdbc/stmt/j-encoding.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/core/j-common.h"
#include "odbc/contract/errnum.h"
#include "util/codepage.h"
#include "util/utf8.h"

namespace {

enum class Tok { End, Word, Text, Ident, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // words lower-cased; the contents of quoted texts and identifiers
};

bool wordStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool wordChar(char c) { return wordStart(c) || isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// Reads the token at p and moves p past it.
class Scanner {
public:
    explicit Scanner(const char *sql) : p_(sql) {}

    Token next()
    {
        skipBlanks();
        Token t;
        const char c = *p_;
        if (!c)
            return t;
        if (c == '\'' || ((c == 'e' || c == 'E') && p_[1] == '\'')) {
            const bool escapes = c != '\'';
            p_ += escapes ? 2 : 1;
            t.kind = Tok::Text;
            t.text = quoted('\'', escapes);
        } else if (c == '"') {
            ++p_;
            t.kind = Tok::Ident;
            t.text = quoted('"', false);
        } else if (c == '$' && dollarQuote(t)) {
        } else if (wordStart(c)) {
            t.kind = Tok::Word;
            while (wordChar(*p_))
                t.text += static_cast<char>(tolower(static_cast<unsigned char>(*p_++)));
        } else {
            t.kind = Tok::Punct;
            t.text = *p_++;
        }
        return t;
    }

private:
    const char *p_;

    void skipBlanks()
    {
        for (;;) {
            while (isspace(static_cast<unsigned char>(*p_)))
                ++p_;
            if (p_[0] == '-' && p_[1] == '-') {
                while (*p_ && *p_ != '\n')
                    ++p_;
            } else if (p_[0] == '/' && p_[1] == '*') {
                int depth = 0;
                do {
                    if (p_[0] == '/' && p_[1] == '*') {
                        ++depth;
                        p_ += 2;
                    } else if (p_[0] == '*' && p_[1] == '/') {
                        --depth;
                        p_ += 2;
                    } else {
                        ++p_;
                    }
                } while (*p_ && depth > 0);
            } else {
                return;
            }
        }
    }

    // The contents up to the closing quote (a doubled quote stands for one).
    std::string quoted(char q, bool escapes)
    {
        std::string out;
        while (*p_) {
            if (escapes && *p_ == '\\' && p_[1]) {
                out += p_[1];
                p_ += 2;
            } else if (*p_ == q && p_[1] == q) {
                out += q;
                p_ += 2;
            } else if (*p_ == q) {
                ++p_;
                break;
            } else {
                out += *p_++;
            }
        }
        return out;
    }

    // $tag$ ... $tag$: a quoted text; false (nothing read) when p is no opening.
    bool dollarQuote(Token &t)
    {
        const char *q = p_ + 1;
        while (*q && *q != '$' && wordChar(*q))
            ++q;
        if (*q != '$')
            return false;
        const std::string tag(p_, static_cast<size_t>(q - p_ + 1));
        const char *end = strstr(q + 1, tag.c_str());
        t.kind = Tok::Text;
        t.text.assign(q + 1, end ? static_cast<size_t>(end - q - 1) : strlen(q + 1));
        p_ = end ? end + tag.size() : q + 1 + strlen(q + 1);
        return true;
    }
};

// An encoding name that is UTF8 under any of its spellings, or DEFAULT (the
// session's own, which the JDBC driver set to UTF8 at connect).
bool keepsUtf8(const Token &value)
{
    if (value.kind != Tok::Word && value.kind != Tok::Text && value.kind != Tok::Ident)
        return false;
    std::string name;
    for (char c : value.text)
        if (c != '-' && c != '_' && !isspace(static_cast<unsigned char>(c)))
            name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name == "utf8" || name == "unicode" || (value.kind == Tok::Word && name == "default");
}

bool isWord(const Token &t, const char *w) { return t.kind == Tok::Word && t.text == w; }
bool isPunct(const Token &t, char c) { return t.kind == Tok::Punct && t.text.size() == 1 && t.text[0] == c; }
bool namesEncoding(const Token &t)
{
    return (t.kind == Tok::Word || t.kind == Tok::Ident) && t.text == "client_encoding";
}

// After SET: [SESSION | LOCAL] {client_encoding {TO | =} value | NAMES value}.
bool setChangesEncoding(Scanner &sc)
{
    Token t = sc.next();
    if (isWord(t, "session") || isWord(t, "local"))
        t = sc.next();
    if (isWord(t, "names"))
        return !keepsUtf8(sc.next());
    if (!namesEncoding(t))
        return false;
    t = sc.next();
    if (isWord(t, "to") || isPunct(t, '='))
        t = sc.next();
    return !keepsUtf8(t);
}

// After set_config: ('client_encoding', value ...
bool setConfigChangesEncoding(Scanner &sc)
{
    if (!isPunct(sc.next(), '('))
        return false;
    Token name = sc.next();
    if (name.kind != Tok::Text || name.text.size() != strlen("client_encoding"))
        return false;
    for (size_t i = 0; i < name.text.size(); ++i)
        if (tolower(static_cast<unsigned char>(name.text[i])) != "client_encoding"[i])
            return false;
    if (!isPunct(sc.next(), ','))
        return false;
    Token value = sc.next();
    return value.kind != Tok::Text || !keepsUtf8(value);
}

// Whether "set" occurs in the text in any case.
bool containsSet(const char *sql)
{
    for (const char *p = sql; *p; ++p)
        if ((*p | 0x20) == 's' && (p[1] | 0x20) == 'e' && (p[2] | 0x20) == 't')
            return true;
    return false;
}

} // namespace

bool drvChangesClientEncoding(const char *sql)
{
    // Both ways of changing it are words that contain "set" (SET and
    // set_config): a text without those three letters in a row, in any
    // case, needs no scan.
    if (!sql || !containsSet(sql))
        return false;
    Scanner sc(sql);
    bool statementStart = true;
    for (Token t = sc.next(); t.kind != Tok::End; t = sc.next()) {
        if (statementStart && isWord(t, "set") && setChangesEncoding(sc))
            return true;
        if (isWord(t, "set_config") && setConfigChangesEncoding(sc))
            return true;
        statementStart = isPunct(t, ';');
    }
    return false;
}

int drvRefuseEncodingChange(const char *sql, ErrChain *chain)
{
    if (!drvChangesClientEncoding(sql))
        return 0;
    errPostMsg(chain,
               "client_encoding cannot be changed: the driver exchanges text with the server in UTF8 and "
               "converts it to the application's own encoding itself",
               ERR_NOT_CAPABLE);
    return ERR_NOT_CAPABLE;
}

int drvRefuseInvalidText(const char *sql, int mode, ErrChain *chain)
{
    if (!sql)
        return 0;
    const int64_t n = static_cast<int64_t>(strlen(sql));
    int64_t at = 0;
    const bool utf8 = mode == STRMODE_UTF8;
    if ((utf8 ? UTF8_Check(sql, n, &at) : CP_AnsiCheck(sql, n, &at)) == TEXT_VALID)
        return 0;
    char msg[200];
    snprintf(msg, sizeof msg, "The statement text is not valid text in the code set %s: byte 0x%02X at offset %lld",
             utf8 ? "UTF-8" : CP_AnsiCodeset(), static_cast<unsigned>(static_cast<unsigned char>(sql[at])),
             static_cast<long long>(at));
    errPostMsg(chain, msg, ERR_CHARACTER_NOT_IN_REPERTOIRE);
    return ERR_CHARACTER_NOT_IN_REPERTOIRE;
}
