// The JDBC driver's own table of connection properties
// (org.postgresql.PGProperty): a data-source property that has no setter of
// a plain type (autosave, preferQueryMode ...) or whose setter is spelled
// otherwise (gsslib, PGHOST ...) is found there by its name in any case,
// its value checked against the values it takes when they are a fixed set,
// and set through the data source's setProperty(PGProperty, String).
#pragma once
#include <jni.h>

struct DrvConn;

// Sets one property through the table.  0 when set; ERR_UNABLE_TO_CONNECT
// with a 08001 diagnostic on c's chain naming the property (and the known
// name nearest to it) when neither the table nor the data source knows it,
// or naming the values it takes when the value is none of them; another
// error number for an exception the setting raised (posted on the chain).
int jc_DataSource_setByTable(DrvConn *c, jclass dsClass, jobject ds, const char *name, const char *value);

// Posts 08001 "Unable to connect to data source: the data-source property
// <name> takes <takes>, not <value>" on the connection; ERR_UNABLE_TO_CONNECT.
int drvRefuseProperty(DrvConn *c, const char *name, const char *takes, const char *value);

// Edit distance of two texts, letters compared in any case (for the
// nearest known name).
int jc_NameDistance(const char *a, const char *b);

// Whether the connection runs statements in the simple query protocol
// (preferQueryMode=simple); false for a JDBC driver that has no such mode.
bool jc_SimpleQueryMode(DrvConn *c, jobject conn);
