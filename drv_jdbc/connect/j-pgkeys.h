// The other PostgreSQL ODBC driver's connection keywords as the JDBC
// driver's data-source properties: Server (Servername), Port, Database,
// SSLmode and the libpq parameters of pqopt.  Their properties follow URL's
// in the property text, so that the data source takes them last and they
// win; a keyword read from odbc.ini or a File DSN leaves alone a property
// that the connection string's own URL sets.
#pragma once
#include <string>
#include <vector>

// One keyword's value as the connect has it: NULL for none; supplied when
// the connection string gave it (else odbc.ini or a File DSN did).
struct PgKeyValue {
    const char *value;
    bool supplied;
};

// The keywords the data-source properties are made of, and whether DSN and
// FILEDSN have a value (which says where the others were read from).
struct PgKeywords {
    PgKeyValue url, server, port, database, sslmode, pqopt;
    bool dsn, fileDsn;
};

// A diagnostic text with its "[SQLSTATE:xxxxx]" tag, for the connect's
// notes (an error fails the connect).
struct PgKeyNote {
    bool error;
    std::string text;
};

// The connect's data-source property text into *out: URL's (one pair of
// braces around the whole taken off when anything follows it), then the
// properties the keywords give (hosts and ports as equal lists, PGHOST and
// PGPORT), then pqopt's.  *composed is false, and *out URL's value as it
// is, when no keyword gives one.  Notes are added to *notes in the order
// they arise: 01S00 for a pqopt parameter without a JDBC property of its
// meaning; 08001, and false, for a pqopt that cannot be read, a port that
// is no number, hosts and ports that do not pair up and a host that names a
// socket directory.
bool DrvComposeDataSourceProps(const PgKeywords &kw, std::string *out, bool *composed, std::vector<PgKeyNote> *notes);
