// The other PostgreSQL ODBC driver's connection keywords as the JDBC
// driver's data-source properties: Server (Servername), Port, Database,
// SSLmode and the libpq parameters of pqopt.  Their properties follow URL's
// in the property text, so that the data source takes them last and they
// win; a keyword read from odbc.ini or a File DSN leaves alone a property
// that the connection string's own URL sets.
#pragma once
#include <string>

class ConnKeywords;

// The connect's data-source property text into *out: URL's (one pair of
// braces around the whole taken off when anything follows it), then the
// properties the keywords give (hosts and ports as equal lists, PGHOST and
// PGPORT), then pqopt's.  *composed is false, and *out URL's value as it
// is, when no keyword gives one.  Notes go to kw: 01S00 for a pqopt
// parameter without a JDBC property of its meaning; 08001, and false, for
// a pqopt that cannot be read, a port that is no number, hosts and ports
// that do not pair up and a host that names a socket directory.
bool DrvComposeDataSourceProps(ConnKeywords &kw, std::string *out, bool *composed);
