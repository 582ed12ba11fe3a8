// The JDBC connection factory: a class name, a property text, a user and a
// password become an open java.sql.Connection, through a java.sql.Driver or
// a data source (DataSource, ConnectionPoolDataSource, XADataSource)
// configured through its setters.  Classes load through the driver's loader.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>

struct DrvConn;

constexpr int PROP_MAX_ITEMS = 100;
constexpr int PROP_MAX_NAME = 200;  // characters of a property name used in its setter name

struct PropertySlot {
    char *name;   // NULL ends the list
    char *value;  // NULL for an item without '='
};

// A property whose braces are faulty: its name, and whether its '{' is
// never closed (else text follows its closing '}').
struct PropertyFault {
    char name[PROP_MAX_NAME + 1];
    bool unclosed;
};

// Parses "name=value;..." by the connection-string grammar (a value that
// begins with '{' runs to its closing '}', "}}" standing for '}', without
// the braces; any other value ends at the next ';') into a new list of
// PROP_MAX_ITEMS slots plus a terminator; names are kept as written.  No
// text is an empty list.  NULL when memory is short, or when a value has a
// '{' that is never closed or text after its closing '}' (described in
// *fault when given; its name is empty otherwise).
PropertySlot *jc_ParsePropertyList(const char *text, PropertyFault *fault = nullptr);
void jc_FreePropertyList(PropertySlot *list);
// "set" + the name with its first letter in upper case (at most 200 characters of it).
void jc_SetterName(const char *property, char *out, size_t size);

// Opens a connection for the class list "{plain;xa}" ('/' separators; both
// texts changed in place).  *outXaClass receives a heap copy of the XA class
// name when given; *outDataSource the data-source object that made the
// connection (NULL for a Driver).  3 class not loadable or of no known kind,
// ERR_GENERAL, ERR_MEMORY_ALLOCATION, ERR_UNABLE_TO_CONNECT (connect failed);
// the Java side's diagnostic is on c's chain.  A login bounded to
// `loginSeconds` (0: as the properties say) runs on a thread the driver
// keeps (j-login.h) where it can, in place of the JDBC driver's own bound.
int _getConnection(DrvConn *c, jobject *outConn, char *classList, char *props, const char *user,
                   const char *password, char **outXaClass, jobject *outDataSource, uint32_t loginSeconds = 0);
int jc_Driver_connect(DrvConn *c, jobject *outConn, const char *driverClass, const char *url,
                      const char *user, const char *password);
// The JDBC driver's pooling data source asked for a login that is not its
// own user's and password, with no initial connections, gives the
// connection of its base class, as its own getConnection would, without
// first making the pool that would stay empty.  That login, with
// `loginSeconds` above 0, runs on a kept thread bounded to them, the JDBC
// driver's own bound (loginTimeout) set to 0.
int jc_DataSource_getConnection(DrvConn *c, jobject *outConn, const char *dsClass,
                                const char *props, const char *user, const char *password,
                                jobject *outDataSource, uint32_t loginSeconds = 0);
int jc_DataSource_getXAConnection(DrvConn *c, jobject *outConn, const char *dsClass,
                                  const char *props, const char *user, const char *password,
                                  jobject *outXaConn, jobject *outXaResource);
// Applies every property through its setter: String, int, boolean or
// no-argument form, in that order; a property without one through the JDBC
// driver's table of properties (j-dsprops.h).  0, ERR_UNABLE_TO_CONNECT (a
// property neither knows, or a value it does not take: the diagnostic names
// it), ERR_GENERAL (a setter failing), ERR_MEMORY_ALLOCATION.
int jc_DataSource_setProperties(DrvConn *c, jclass dsClass, jobject ds, const PropertySlot *list);
