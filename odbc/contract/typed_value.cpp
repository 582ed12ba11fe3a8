// Column attribute values (TypedValue) as the back end returns them beside
// descriptions: the override table's lookup, copies and releases, and the
// de-duplicated arrays handed between the layers; and StrPair's release.
#include "odbc/contract/typed_value.h"

#include <cstdlib>
#include <cstring>

#include "odbc/contract/errnum.h"

// The texts are freed and the pointers cleared, so a second call frees nothing; the pair itself
// stays with the caller.
void StrPair_Free(StrPair *pair) {
    if (!pair) return;
    std::free(pair->first);
    std::free(pair->second);
    pair->first = nullptr;
    pair->second = nullptr;
}

int TV_Lookup(const TvOverrides *table, int attrId, int column, int32_t *intOut, const char **textOut,
              double *dblOut)
{
    if (!table) return 0;
    // The exact (attribute, column) key is tried first, then the attribute's default under column
    // 0.
    auto found = table->find(TV_Key(attrId, unsigned(column)));
    if (found == table->end())
        found = table->find(TV_Key(attrId, 0));
    const TypedValue *e = found == table->end() ? nullptr : &found->second;
    // TV_Key keeps only 16 bits of each part, so the entry's own column and attribute are compared
    // again; a negative attribute id is never reported.
    if (!e || (e->column != column && e->column != 0) || e->attrId != attrId || e->attrId < 0) return 0;
    // A value is returned only when the caller gave an output for its kind; both integer kinds
    // share intOut.
    if ((e->kind == TV_INT || e->kind == TV_INT2) && intOut) {
        *intOut = e->value.integer;
        return 1;
    }
    if (e->kind == TV_TEXT && textOut) {
        *textOut = e->value.text;
        return 1;
    }
    if (e->kind == TV_DOUBLE && dblOut) {
        *dblOut = e->value.dbl;
        return 1;
    }
    return 0;
}

int TV_Equal(const TypedValue *a, const TypedValue *b) {
    if (!a || !b || a->kind != b->kind) return 0;
    switch (a->kind) {
    // Texts are equal only as the same pointer; equal contents at different addresses count as
    // different.
    case TV_TEXT: return a->value.text == b->value.text;
    case TV_INT:
    case TV_INT2: return a->value.integer == b->value.integer;
    case TV_DOUBLE: return a->value.dbl == b->value.dbl;
    default: return a->value.raw == b->value.raw;
    }
}

int TV_CopyValue(TypedValue *target, const TypedValue *source, int mode) {
    if (!target || !source) return ERR_GENERAL;
    *target = *source;
    if (mode == 2 && source->kind == TV_TEXT && source->value.text) {
        target->value.text = strdup(source->value.text);
        if (!target->value.text) return ERR_MEMORY_ALLOCATION;
    }
    return 0;
}

void TV_FreeValue(TypedValue *entry) {
    if (!entry || entry->kind != TV_TEXT) return;
    std::free(entry->value.text);
    entry->value.text = nullptr;
}

void TV_OverridesFree(TvOverrides *table)
{
    if (!table)
        return;
    for (auto &entry : *table)
        TV_FreeValue(&entry.second);
    delete table;
}

int TV_DedupFill(int n, const TypedValue *entries, int capacity, TypedValue *out, int mode) {
    if (n <= 0 || !entries) return 0;
    int current = entries[0].attrId < 0 ? -int(entries[0].attrId) : entries[0].attrId;
    const TypedValue *def = nullptr;
    int kept = 0;
    // Entries of one attribute are taken as consecutive: a new attribute id clears the default, a
    // column-0 entry becomes the default for the entries after it, and a column entry equal to it
    // is dropped. For (7,0,int 4), (7,1,int 4), (7,2,int 9) the count is 2.
    for (int i = 0; i < n; ++i) {
        // Only the fill pass stops at capacity; the counting pass has no output.
        if (out && kept >= capacity) break;
        const TypedValue &e = entries[i];
        if (e.attrId < 0) continue;
        if (e.attrId != current) {
            current = e.attrId;
            def = nullptr;
        }
        if (e.column == 0) {
            def = &e;
        } else if (def && TV_Equal(&e, def)) {
            continue;
        }
        if (out && TV_CopyValue(&out[kept], &e, mode)) {
            // A failed copy undoes the text copies already made, so the caller frees only the
            // array.
            for (int u = 0; u < kept && mode == 2; ++u) TV_FreeValue(&out[u]);
            return -1;
        }
        ++kept;
    }
    return kept;
}

int TV_DedupCopy(int n, const TypedValue *entries, int *outCount, TypedValue **outArray, int mode) {
    if (outCount) *outCount = 0;
    if (outArray) *outArray = nullptr;
    if (!outCount || !outArray || n <= 0 || !entries) return 0;
    // The counting pass copies nothing and cannot fail; the array is sized exactly and filled by a
    // second pass over the same entries.
    int count = TV_DedupFill(n, entries, 0, nullptr, mode);
    if (count <= 0) return 0;
    auto *arr = static_cast<TypedValue *>(std::calloc(size_t(count), sizeof(TypedValue)));
    if (!arr) return ERR_MEMORY_ALLOCATION;
    int filled = TV_DedupFill(n, entries, count, arr, mode);
    if (filled < 0) {
        std::free(arr);
        return ERR_MEMORY_ALLOCATION;
    }
    *outArray = arr;
    *outCount = filled;
    return 0;
}
