// Back-end error chains (DRV_GetErrors, which drains them by handle, is the
// VM service's: j-serv.cpp).
#include "drv_jdbc/core/j-errors.h"

#include "odbc/contract/errtable.h"
#include "odbc/contract/handle_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char kReportPrefix[] = "[Brennic Edition]";
const char kStateTag[] = "[SQLSTATE:";

char *dupText(const char *text)
{
    size_t n = strlen(text);
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy)
        memcpy(copy, text, n + 1);
    return copy;
}

// "[Brennic Edition]" + message + "[SQLSTATE:" + state + "]" as a new text.
char *formatReport(const ErrRec *rec)
{
    const char *state = rec->sqlState ? rec->sqlState : "";
    // The size counts the prefix, the message, the tag, the state, the closing ']' and the NUL.
    // For example, message "x" and state "08S01" give 17+1+10+5+2 = 35 bytes for a 34-character
    // text.
    size_t n = sizeof kReportPrefix - 1 + strlen(rec->message) + sizeof kStateTag - 1 +
               strlen(state) + 2;
    char *text = static_cast<char *>(malloc(n));
    if (text)
        snprintf(text, n, "%s%s%s%s]", kReportPrefix, rec->message, kStateTag, state);
    return text;
}

}  // namespace

// Fills out with one text per record, in chain order, and with the first record's native code. An
// empty chain leaves count 0 and texts NULL. The chain is cleared only once every text has been
// made.
int errDrainChain(ErrChain *chain, ErrReport *out)
{
    out->count = 0;
    out->texts = nullptr;
    if (!chain->first)
        return 0;
    uint32_t count = static_cast<uint32_t>(errCount(chain));
    char **texts = static_cast<char **>(calloc(count, sizeof(char *)));
    if (!texts)
        return ERR_MEMORY_ALLOCATION;
    out->count = count;
    out->firstNative = chain->first->nativeCode;
    out->texts = texts;
    uint32_t i = 0;
    for (ErrRec *r = chain->first; r; r = r->next, ++i) {
        // A record with an empty message still takes a slot, which calloc left NULL.
        if (!r->message[0])
            continue;
        texts[i] = formatReport(r);
        if (!texts[i])
            return ERR_MEMORY_ALLOCATION;
    }
    errClear(chain);
    return 0;
}

ErrRec *errNew(const char *message, int32_t nativeCode, const char *sqlState)
{
    ErrRec *rec = static_cast<ErrRec *>(calloc(1, sizeof(ErrRec)));
    if (!rec)
        return nullptr;
    // A NULL state is stored as an empty text, so a record's sqlState is never NULL; NULL is
    // returned when either allocation fails.
    rec->sqlState = dupText(sqlState ? sqlState : "");
    if (!rec->sqlState) {
        free(rec);
        return nullptr;
    }
    rec->nativeCode = nativeCode;
    if (message) {
        // The message is cut at ERR_MSG_MAX bytes and always NUL-terminated; a NULL message leaves
        // the calloc'd empty text.
        size_t n = strnlen(message, ERR_MSG_MAX);
        memcpy(rec->message, message, n);
        rec->message[n] = '\0';
    }
    return rec;
}

ErrRec *errNewByCode(int n)
{
    const ErrorRow *row = ERR_Lookup(n);
    // An unknown number gives an empty message with SQLSTATE S1000.
    return errNew(row ? row->message : "", 0, row ? row->sqlstate : "S1000");
}

void errAppend(ErrChain *chain, ErrRec *rec)
{
    if (!chain || !rec)
        return;
    // Walks to the tail so records keep the order they were posted in; a NULL rec from a failed
    // errNew is ignored above.
    ErrRec **tail = &chain->first;
    while (*tail)
        tail = &(*tail)->next;
    rec->next = nullptr;
    *tail = rec;
}

void errPrepend(ErrChain *chain, ErrRec *rec)
{
    if (!chain || !rec)
        return;
    // The prepended record becomes the one whose native code errDrainChain reports.
    rec->next = chain->first;
    chain->first = rec;
}

// Matches by leading characters, so "08" finds "08S01" and "08007".
bool errHasStateClass(const ErrChain *chain, const char *prefix)
{
    const size_t n = strlen(prefix);
    for (const ErrRec *r = chain ? chain->first : nullptr; r; r = r->next)
        if (r->sqlState && strncmp(r->sqlState, prefix, n) == 0)
            return true;
    return false;
}

void errClear(ErrChain *chain)
{
    if (!chain)
        return;
    ErrRec *r = chain->first;
    chain->first = nullptr;
    while (r) {
        ErrRec *next = r->next;
        free(r->sqlState);
        free(r);
        r = next;
    }
}

int errCount(const ErrChain *chain)
{
    int n = 0;
    for (const ErrRec *r = chain ? chain->first : nullptr; r; r = r->next)
        ++n;
    return n;
}

void errPostCode(ErrChain *chain, int n)
{
    if (!chain)
        return;
    // Without keep, each post replaces what the chain held, so only the latest error remains.
    if (!chain->keep)
        errClear(chain);
    errAppend(chain, errNewByCode(n));
}

void errPostMsg(ErrChain *chain, const char *message, int n)
{
    if (!chain)
        return;
    if (!chain->keep)
        errClear(chain);
    const ErrorRow *row = ERR_Lookup(n);
    errAppend(chain, errNew(message, 0, row ? row->sqlstate : "S1000"));
}

void errPostSQLException(int *number, const char *sqlState, char *message, int32_t nativeCode,
                         ErrChain *chain)
{
    if (!sqlState || !*sqlState)
        sqlState = "S1000";
    if (message) {
        // Control characters are turned into spaces in the caller's buffer, even when there is no
        // chain.
        for (unsigned char *p = reinterpret_cast<unsigned char *>(message); *p; ++p)
            if (*p < 0x20)
                *p = ' ';
    }
    if (!chain)
        return;
    if (!chain->keep)
        errClear(chain);
    errAppend(chain, errNew(message, nativeCode, sqlState));
    // The number is written only when the caller's is still 0, so the first error posted decides
    // it; a state with no table row gives ERR_GENERAL.
    int found = ERR_FindState(sqlState);
    if (number && *number == 0)
        *number = found ? found : ERR_GENERAL;
}
