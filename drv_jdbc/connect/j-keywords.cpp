// The table of connection keywords, made from j-keywords.inc: what the
// connect reads of each and the words of the README's table
// (tests/unit/drv_keywords_test.cpp makes that table from it).
#include "drv_jdbc/connect/j-connstr.h"

#include <cstddef>
#include <cstdint>

#define KW_FIELD(member) \
    KeywordField { offsetof(KeywordSettings, member), sizeof(static_cast<KeywordSettings *>(nullptr)->member) }
#define KW_NONE \
    KeywordField { SIZE_MAX, 0 }

const KeywordDef kKeywords[KW_COUNT] = {
#define KRS_KEYWORD(Id, Key, IniName, Room, Traced, Kind, Field, Default, Purpose) \
    {Key, IniName, Room, Traced, Kind, Field, Default, Purpose},
#define KRS_KEYWORD_ALIAS(Id, Alias)
#include "drv_jdbc/connect/j-keywords.inc"
#undef KRS_KEYWORD_ALIAS
#undef KRS_KEYWORD
};

const KeywordAlias kKeywordAliases[] = {
#define KRS_KEYWORD(Id, ...)
#define KRS_KEYWORD_ALIAS(Id, Alias) {KW_##Id, Alias},
#include "drv_jdbc/connect/j-keywords.inc"
#undef KRS_KEYWORD_ALIAS
#undef KRS_KEYWORD
};
const int kKeywordAliasCount = static_cast<int>(sizeof kKeywordAliases / sizeof kKeywordAliases[0]);
