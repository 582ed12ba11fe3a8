// Connection strings by ODBC's SQLDriverConnect grammar, shared by the
// connection keywords, the JDBC property text and the traces: pairs
// key=value separated by ';'; a value that begins with '{' (blanks before it
// allowed) runs to the '}' that is not doubled, "}}" inside standing for one
// '}', and the braces are not part of it; any other value ends at the next
// ';', braces in it being ordinary characters.
#pragma once
#include <cstddef>

enum CstrForm {
    CSTR_PLAIN,     // a value without braces, up to the next ';'
    CSTR_BRACED,    // {...}: blanks may stand before '{' and after '}'
    CSTR_UNCLOSED,  // a '{' that is never closed: the pair ends at the next ';' after it
    CSTR_TRAILING,  // text after the closing '}': the pair ends at the next ';' after it
};

// One pair as it stands in the text.  value is NULL for a pair without '=';
// for CSTR_BRACED it is the text between the braces with its "}}" not yet
// folded (CSTR_ValueDup folds them); for the two faulty forms it is the raw
// text after '=' up to the pair's end.
struct CstrPair {
    const char *key;  // as written, blanks kept
    size_t keyLen;
    const char *value;
    size_t valueLen;
    CstrForm form;
};

// Reads the pair at *pos and moves *pos past its ';'.  False (nothing read)
// at the end of the text.  An empty pair (";;") has an empty key and no value.
bool CSTR_Next(const char **pos, CstrPair *out);
// The pair's key without blanks around it, into out (size bytes with the
// NUL); false when it does not fit.
bool CSTR_KeyCopy(const CstrPair &pair, char *out, size_t size);
// The pair's value as a heap text: braced text with "}}" folded, else as
// written ("" for a pair without '=').  NULL when memory is short.
char *CSTR_ValueDup(const CstrPair &pair);
// True when a value must be braced to stand in a connection string as
// itself: it holds ';', '{', '}' or '=', or begins or ends with a blank.
bool CSTR_NeedsBraces(const char *value);
// The value as it stands after "key=": braced with every '}' doubled when it
// needs braces (or when always is set), else as it is.  Heap text; NULL when
// memory is short.  A NULL value is the empty text.
char *CSTR_Quote(const char *value, bool always = false);
// Bytes of the value that begins at p (just after "key="), as far as a
// reader of the grammar takes it: a braced value to its closing '}' (and the
// text after it up to the ';'), an unclosed one to the end of the text,
// any other value up to the next of the stop characters.
size_t CSTR_ValueSpan(const char *p, const char *stops);
// Whether the value of a key whose name is the n characters at name is a
// secret: the name holds PASS, PASW, PSW, PWD or SECRET (any case), or is PW.
bool CSTR_SecretName(const char *name, size_t n);
// Copies a text into out (size bytes, always terminated, cut where it does
// not fit) with the value of every key whose name is secret replaced by
// "***", at any depth: a connection string's pairs, those nested in a braced
// value, a URL's query, libpq's list.  An unbraced value ends at ';' or a
// line break (and '&' in a URL's query); masking too much is harmless, too
// little is not.  Answers the length of the whole masked text (out may be
// NULL to learn it).
size_t CSTR_MaskSecrets(const char *line, char *out, size_t size);
