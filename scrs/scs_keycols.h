// Key columns of a table chosen from catalog answers (best row identifier,
// unique indexes, primary key), and the catalog patterns that ask for them
// (scs_keycols.cpp).
#pragma once
#include "scrs/scr_analyse.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int16_t KS_NULL_SHORT = INT16_MIN;  // a NULL short in a catalog row

// One answer row of each catalog call of a table, as far as the choice needs it.
struct KsColumnRow {       // SQLColumns
    std::string name;
    int16_t nullable;      // SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE_UNKNOWN
    int16_t sqlType;
    int32_t columnSize;
    int16_t decimalDigits;
};
struct KsSpecialColumnRow {  // SQLSpecialColumns (SQL_BEST_ROWID)
    std::string name;
    int16_t sqlType;
    int32_t columnSize;
    int16_t decimalDigits;
    int16_t pseudo;          // PSEUDO_COLUMN
};
struct KsStatisticsRow {     // SQLStatistics (SQL_INDEX_UNIQUE)
    int16_t nonUnique;       // KS_NULL_SHORT for the table's statistics row
    std::string indexName;
    int16_t type;            // SQL_TABLE_STAT, SQL_INDEX_*
    int16_t ordinal;         // ORDINAL_POSITION
    bool columnNull;         // COLUMN_NAME is NULL
    std::string column;      // an expression's text for an expression index
    bool hasFilter;          // FILTER_CONDITION not NULL: a partial index
};
struct KsPrimaryKeyRow {     // SQLPrimaryKeys
    std::string column;
    int16_t keySeq;
};
struct KsTableCatalog {
    std::vector<KsColumnRow> columns;
    std::vector<KsSpecialColumnRow> special;
    std::vector<KsStatisticsRow> statistics;
    std::vector<KsPrimaryKeyRow> primaryKey;
};

enum : int { KS_SRC_NONE = 0, KS_SRC_SPECIAL = 1, KS_SRC_INDEX = 2, KS_SRC_PRIMARY_KEY = 3 };

// Picks a table's key columns: the best row identifier, else the first
// unique index that is neither partial nor over an expression and whose
// columns are all NOT NULL (an index names a column as the server writes
// it, quoted where needed), else the primary key.  Names are enclosed in
// identQuote (embedded quotes doubled; not for pseudo columns), types come
// from the answers.  The chosen columns are appended to *keys (their table
// fields left to the caller).  0; ERR_NO_KEY_COLUMNS when nothing serves as a key; ERR_GENERAL.
int ks_KeyColsChoose(const KsTableCatalog &cat, char identQuote, std::vector<ScrColumnRef> *keys,
                     int *source);

// A catalog search pattern matching exactly `text`: '_', '%' and the escape
// character itself are preceded by the escape character.
std::string ks_PatternEscape(const std::string &text, char escape);

// The schema and table patterns for asking the catalog about a FROM table:
// its own schema when the statement names one, else the schema the session
// resolves unqualified names in (never every schema).  Quoted names lose
// their quotes.  0; ERR_GENERAL when no schema is known.
int ks_TableLookupPatterns(const ScrTableRef &table, char identQuote, const std::string &sessionSchema,
                           char escape, std::string *schemaPattern, std::string *tablePattern);
