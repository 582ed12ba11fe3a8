// The catalog operations (DRV_DDColumnPrivileges .. DRV_DDGetTypeInfo): each turns a statement into a
// catalog statement whose JDBC ResultSet is described by the fixed ODBC
// layout of its function, and the layouts themselves.
#pragma once
#include "drv_jdbc/stmt/j-catkinds.h"

#include <cstdint>

#include "odbc/contract/drv_ops.h"

struct CatalogArgs;
struct DrvStmt;
struct RowBlock;

// Each answers 0, ERR_INVALID_ARGUMENT for an unknown statement, ERR_GENERAL
// when the thread cannot be attached, or the number of the JDBC failure (the
// statement is then reset and holds no result).
int DRV_DDColumnPrivileges(int stmt, CatalogArgs *args);
int DRV_DDColumns(int stmt, CatalogArgs *args);
int DRV_DDForeignKeys(int stmt, CatalogArgs *args);
int DRV_DDPrimaryKeys(int stmt, CatalogArgs *args);
int DRV_DDProcedureColumns(int stmt, CatalogArgs *args);
int DRV_DDProcedures(int stmt, CatalogArgs *args);
int DRV_DDSpecialColumns(int stmt, CatalogArgs *args);
int DRV_DDStatistics(int stmt, CatalogArgs *args);
int DRV_DDTablePrivileges(int stmt, CatalogArgs *args);
// DRV_STMT_AGGREGATE_LOOKUP: executes on the statement the look-up of the
// functions `names` (NUL-ended names, an empty one last) that are aggregates
// on the session's search path.  0, ERR_MEMORY_ALLOCATION or the execution's
// number.
int drvAggregateLookup(int stmt, const char *names);
// Upper-cases the table-type list in place.
int DRV_DDTables(int stmt, CatalogArgs *args);
// sqlType 0 lists every type; any other keeps only its rows (91..93 also
// match 9..11 and the other way round).  The cursor options are not needed.
int DRV_DDGetTypeInfo(int stmt, const CursorOptions *options, int16_t sqlType);

// Bits of classifyTablesArgs over catalog (1), schema (2), table (4) and the
// type list (8).
struct TablesArgsClass {
    uint8_t given;       // non-NULL and not empty
    uint8_t lonePercent; // exactly "%", after the enumeration rules
};
TablesArgsClass classifyTablesArgs(const CatalogArgs *args);

// Closes whatever the statement held (result, JDBC statement, descriptions).  0.
int resetCatalogStmt(DrvStmt *s);
// Keeps the metadata of the statement's ResultSet, describes the result by
// the layout of the kind (1 to 11; any other kind by the JDBC metadata) and
// marks the statement prepared with an open result.  0 or the error number.
int describeCatalogResult(DrvStmt *s, int32_t kind);

// Fills the catalog slots.
constexpr void DRV_FillCatalogOps(DrvOpTable &t)
{
    t.DDColumnPrivileges = DRV_DDColumnPrivileges;
    t.DDColumns = DRV_DDColumns;
    t.DDForeignKeys = DRV_DDForeignKeys;
    t.DDPrimaryKeys = DRV_DDPrimaryKeys;
    t.DDProcedureColumns = DRV_DDProcedureColumns;
    t.DDProcedures = DRV_DDProcedures;
    t.DDSpecialColumns = DRV_DDSpecialColumns;
    t.DDStatistics = DRV_DDStatistics;
    t.DDTablePrivileges = DRV_DDTablePrivileges;
    t.DDTables = DRV_DDTables;
    t.DDGetTypeInfo = DRV_DDGetTypeInfo;
}

// ---- layouts (j-catlayout.cpp) ----

// Replaces the statement's result descriptions with the fixed layout of a
// catalog kind (1 to 11) and marks them valid; jdbcColumns is the JDBC
// result's column count (flag columns are chosen from its metadata).  0, or
// ERR_MEMORY_ALLOCATION when out of memory; ERR_GENERAL for an unknown kind.
int drvCatalogLayout(DrvStmt *s, int32_t kind, int32_t jdbcColumns);
