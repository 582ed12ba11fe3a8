// The other PostgreSQL ODBC driver's keywords as data-source properties.
#include "drv_jdbc/connect/j-pgkeys.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/connstr.h"
#include "util/strutil.h"

namespace {

using Names = std::initializer_list<const char *>;

// The names by which URL may set the server's hosts, ports and database
// (url= sets all three).
const Names kHostNames = {"serverName", "PGHOST", "url"};
const Names kPortNames = {"portNumber", "PGPORT", "url"};
const Names kDatabaseNames = {"databaseName", "PGDBNAME", "url"};

std::string Trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && STR_IsBlank(s[b]))
        ++b;
    while (e > b && STR_IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// URL's text without one pair of braces around the whole (as the back end
// takes it off), blanks around it dropped.
std::string UrlText(const char *url)
{
    std::string t = Trimmed(url ? url : "");
    if (t.size() >= 2 && t.front() == '{' && t.back() == '}')
        t = Trimmed(t.substr(1, t.size() - 2));
    return t;
}

// The value URL's last item named by one of the names (any case) gives;
// false when none names it.
bool UrlValue(const std::string &url, Names names, std::string *value)
{
    bool found = false;
    const char *pos = url.c_str();
    CstrPair pair;
    while (CSTR_Next(&pos, &pair)) {
        char key[64];
        if (!pair.value || !CSTR_KeyCopy(pair, key, sizeof key))
            continue;
        for (const char *name : names) {
            if (strcasecmp(key, name) != 0)
                continue;
            char *v = CSTR_ValueDup(pair);
            if (value)
                *value = v ? v : "";
            free(v);
            found = true;
        }
    }
    return found;
}

// A list separated by ',', each element without blanks around it.
std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t comma = text.find(',', from);
        out.push_back(Trimmed(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos)
            return out;
        from = comma + 1;
    }
}

// The JDBC driver's properties that name a Java class for it to load and
// run, or a file for it to write: the data source's URL may give them, a
// connection string's never.
const Names kCodeProperties = {"socketFactory", "socketFactoryArg", "sslfactory",
                               "sslfactoryarg", "sslhostnameverifier", "sslpasswordcallback",
                               "authenticationPluginClassName", "loggerFile"};

bool CodeProperty(const std::string &name)
{
    for (const char *p : kCodeProperties)
        if (strcasecmp(name.c_str(), p) == 0)
            return true;
    return false;
}

// The first property a JDBC URL's query ("...?a=1&b=2") names that is one of
// kCodeProperties; "" when none.
std::string CodePropertyInQuery(const std::string &jdbcUrl)
{
    const size_t q = jdbcUrl.find('?');
    if (q == std::string::npos)
        return {};
    size_t from = q + 1;
    while (from <= jdbcUrl.size()) {
        size_t amp = jdbcUrl.find('&', from);
        const std::string item = jdbcUrl.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const std::string name = Trimmed(item.substr(0, item.find('=')));
        if (CodeProperty(name))
            return name;
        if (amp == std::string::npos)
            break;
        from = amp + 1;
    }
    return {};
}

// One libpq parameter of pqopt.
struct PqParam {
    std::string name;
    std::string value;
};

// Reads libpq's "name = value ..." list: values end at a blank unless
// single-quoted, a backslash taking the next character as it is.  False
// with *fault saying why.
bool ParsePqopt(const std::string &text, std::vector<PqParam> *out, std::string *fault)
{
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && STR_IsBlank(text[i]))
            ++i;
        if (i == n)
            return true;
        PqParam p;
        while (i < n && text[i] != '=' && !STR_IsBlank(text[i]))
            p.name += text[i++];
        while (i < n && STR_IsBlank(text[i]))
            ++i;
        if (i == n || text[i] != '=') {
            *fault = "missing \"=\" after \"" + p.name + "\"";
            return false;
        }
        ++i;
        while (i < n && STR_IsBlank(text[i]))
            ++i;
        const bool quoted = i < n && text[i] == '\'';
        if (quoted)
            ++i;
        bool closed = !quoted;
        while (i < n) {
            char c = text[i++];
            if (c == '\\' && i < n) {
                p.value += text[i++];
            } else if (quoted && c == '\'') {
                closed = true;
                break;
            } else if (!quoted && STR_IsBlank(c)) {
                break;
            } else {
                p.value += c;
            }
        }
        if (!closed) {
            *fault = "the value of \"" + p.name + "\" has no closing quote";
            return false;
        }
        out->push_back(p);
    }
}

// How a libpq parameter becomes a data-source property.
enum PqKind {
    PQ_PROPERTY,    // the property of the same meaning, the value as it is
    PQ_HOST,        // the list of hosts
    PQ_PORT,        // the list of ports
    PQ_KEEPALIVES,  // tcpKeepAlive: 0 false, any other number true
    PQ_TARGET,      // targetServerType, for the values of the same meaning
    PQ_BALANCE,     // loadBalanceHosts: random true, disable false
    PQ_LOGIN,       // user and password: the keywords UID and PWD
};

struct PqMapping {
    const char *name;
    PqKind kind;
    const char *property;
};

const PqMapping kPqMappings[] = {
    {"host", PQ_HOST, nullptr},
    {"port", PQ_PORT, nullptr},
    {"dbname", PQ_PROPERTY, "databaseName"},
    {"user", PQ_LOGIN, "UID"},
    {"password", PQ_LOGIN, "PWD"},
    {"sslmode", PQ_PROPERTY, "sslmode"},
    {"sslcert", PQ_PROPERTY, "sslcert"},
    {"sslkey", PQ_PROPERTY, "sslkey"},
    {"sslrootcert", PQ_PROPERTY, "sslrootcert"},
    {"sslpassword", PQ_PROPERTY, "sslpassword"},
    {"application_name", PQ_PROPERTY, "applicationName"},
    {"options", PQ_PROPERTY, "options"},
    {"connect_timeout", PQ_PROPERTY, "connectTimeout"},
    {"keepalives", PQ_KEEPALIVES, "tcpKeepAlive"},
    {"gssencmode", PQ_PROPERTY, "gssEncMode"},
    {"krbsrvname", PQ_PROPERTY, "kerberosServerName"},
    {"gsslib", PQ_PROPERTY, "gsslib"},
    {"target_session_attrs", PQ_TARGET, "targetServerType"},
    {"load_balance_hosts", PQ_BALANCE, "loadBalanceHosts"},
};

// target_session_attrs values that mean what a targetServerType means (the
// JDBC driver tells a primary by transaction_read_only, as read-write does).
const char *TargetServerType(const std::string &attrs)
{
    if (attrs == "any")
        return "any";
    if (attrs == "read-write")
        return "primary";
    if (attrs == "read-only")
        return "secondary";
    return nullptr;
}

bool Has(const PgKeyValue &key) { return key.value && key.value[0]; }
const char *Value(const PgKeyValue &key) { return key.value ? key.value : ""; }

// One property the keywords give.
struct Item {
    std::string name;
    std::string value;
};

// What the keywords make of one connect.
class Composer {
public:
    Composer(const PgKeywords &kw, std::vector<PgKeyNote> *notes) : kw_(kw), notes_(notes), url_(UrlText(kw.url.value)) {}

    bool Run(std::string *out, bool *composed);

private:
    // Whether a keyword's value counts beside URL: always, unless the
    // keyword came from a file and the connection string's URL sets the
    // property itself.
    bool Wins(bool fromString, Names names) const
    {
        return fromString || !kw_.url.supplied || !UrlValue(url_, names, nullptr);
    }
    void Property(const PgKeyValue &key, const char *property, Names names)
    {
        if (Has(key) && Wins(key.supplied, names))
            items_.push_back({property, key.value});
    }
    void Note(bool error, const char *format, ...) __attribute__((format(printf, 3, 4)));
    bool Pqopt();
    bool NoCodeFromTheString();
    bool NoSocketDirectory();
    void PqParameter(const PqMapping &m, const PqParam &p, bool fromString);
    bool HostsAndPorts();

    const PgKeywords &kw_;
    std::vector<PgKeyNote> *notes_;
    std::string url_;
    std::vector<Item> items_;
    std::string hosts_, ports_;  // the last list given, by a keyword or pqopt
    bool hostsGiven_ = false, portsGiven_ = false;
    bool urlChanged_ = false;  // url_ lost properties the string may not give
};

// Adds a note: the text of a printf format (none when it cannot be made).
void Composer::Note(bool error, const char *format, ...)
{
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n >= 0) {
        std::vector<char> text(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), format, again);
        notes_->push_back({error, text.data()});
    }
    va_end(again);
}

// A connection string's URL (often built from what a user typed) names no
// class to load nor file to write: such a property is dropped with 01S00, a
// JDBC URL whose query names one fails the connect with 08001.
bool Composer::NoCodeFromTheString()
{
    const bool fromFileDsn = !kw_.dsn && kw_.fileDsn;
    if (!kw_.url.supplied && !(fromFileDsn && Has(kw_.url)))
        return true;
    std::string kept;
    bool ok = true;
    const char *pos = url_.c_str();
    CstrPair pair;
    for (const char *start = pos; CSTR_Next(&pos, &pair); start = pos) {
        char key[64];
        const bool named = pair.value && CSTR_KeyCopy(pair, key, sizeof key);
        if (named && CodeProperty(key)) {
            Note(false,
                 "Invalid connection string attribute: URL's %s is ignored: a class or file the JDBC driver "
                 "loads or writes is named only by the data source's URLString[SQLSTATE:01S00]",
                 key);
            urlChanged_ = true;
            continue;
        }
        if (named && strcasecmp(key, "url") == 0) {
            char *v = CSTR_ValueDup(pair);
            const std::string found = CodePropertyInQuery(v ? v : "");
            free(v);
            if (!found.empty()) {
                Note(true,
                     "Unable to connect to data source: URL's JDBC URL names %s: a class or file the JDBC "
                     "driver loads or writes is named only by the data source's URLString[SQLSTATE:08001]",
                     found.c_str());
                ok = false;
            }
        }
        std::string item(start, static_cast<size_t>(pos - start));
        if (!item.empty() && item.back() == ';')
            item.pop_back();
        if (!kept.empty())
            kept += ";";
        kept += item;
    }
    if (urlChanged_)
        url_ = kept;
    return ok;
}

void Composer::PqParameter(const PqMapping &m, const PqParam &p, bool fromString)
{
    switch (m.kind) {
    case PQ_HOST:
        if (Wins(fromString, kHostNames)) {
            hosts_ = p.value;
            hostsGiven_ = true;
        }
        return;
    case PQ_PORT:
        if (Wins(fromString, kPortNames)) {
            ports_ = p.value;
            portsGiven_ = true;
        }
        return;
    case PQ_LOGIN:
        Note(false, "pqopt: the libpq parameter %s is ignored: give it as the keyword %s[SQLSTATE:01S00]",
             m.name, m.property);
        return;
    case PQ_TARGET:
        if (!TargetServerType(p.value)) {
            Note(false,
                 "pqopt: target_session_attrs=%s has no JDBC counterpart and is ignored: URL's "
                 "targetServerType (any, primary, secondary, preferSecondary) chooses the server by its "
                 "transaction_read_only[SQLSTATE:01S00]",
                 p.value.c_str());
            return;
        }
        break;
    default:
        break;
    }
    Names names = {m.property};
    if (m.kind == PQ_PROPERTY && strcmp(m.property, "databaseName") == 0)
        names = kDatabaseNames;
    if (!Wins(fromString, names))
        return;
    std::string value = p.value;
    if (m.kind == PQ_KEEPALIVES)
        value = atoi(value.c_str()) != 0 ? "true" : "false";
    else if (m.kind == PQ_TARGET)
        value = TargetServerType(value);
    else if (m.kind == PQ_BALANCE)
        value = value == "random" ? "true" : "false";
    items_.push_back({m.property, value});
}

bool Composer::Pqopt()
{
    if (!Has(kw_.pqopt))
        return true;
    std::vector<PqParam> params;
    std::string fault;
    if (!ParsePqopt(kw_.pqopt.value, &params, &fault)) {
        Note(true, "Unable to connect to data source: pqopt cannot be read: %s[SQLSTATE:08001]", fault.c_str());
        return false;
    }
    const bool fromString = kw_.pqopt.supplied;
    for (const PqParam &p : params) {
        const PqMapping *m = nullptr;
        for (const PqMapping &candidate : kPqMappings)
            if (p.name == candidate.name)
                m = &candidate;
        if (m)
            PqParameter(*m, p, fromString);
        else
            Note(false,
                 "pqopt: the libpq parameter %s has no JDBC property of the same meaning and is "
                 "ignored[SQLSTATE:01S00]",
                 p.name.c_str());
    }
    return true;
}

// libpq takes a host that begins with '/' for the directory of the server's
// Unix-domain socket; the JDBC driver connects over TCP only.
bool Composer::NoSocketDirectory()
{
    std::string urlHosts;
    std::vector<std::string> hosts;
    if (hostsGiven_)
        hosts = SplitList(hosts_);
    else if (UrlValue(url_, {"serverName", "PGHOST"}, &urlHosts))
        hosts = SplitList(urlHosts);
    for (const std::string &host : hosts) {
        if (host.empty() || host[0] != '/')
            continue;
        Note(true,
             "Unable to connect to data source: the host %s is a directory of Unix-domain sockets, which the "
             "driver cannot use (the JDBC driver connects over TCP): name the server's host name or address, "
             "such as localhost[SQLSTATE:08001]",
             host.c_str());
        return false;
    }
    return true;
}

// Hosts and ports as lists of one length: one port for every host, or one
// per host; an empty element is the default (localhost, 5432).
bool Composer::HostsAndPorts()
{
    if (!hostsGiven_ && !portsGiven_)
        return true;
    std::string urlHosts, urlPorts;
    std::vector<std::string> hosts, ports;
    if (hostsGiven_)
        hosts = SplitList(hosts_);
    else if (UrlValue(url_, {"serverName", "PGHOST"}, &urlHosts))
        hosts = SplitList(urlHosts);
    else
        hosts = {""};
    if (portsGiven_)
        ports = SplitList(ports_);
    else if (UrlValue(url_, {"portNumber", "PGPORT"}, &urlPorts))
        ports = SplitList(urlPorts);
    else
        ports = {""};
    if (ports.size() == 1) {
        const std::string only = ports[0];
        ports.assign(hosts.size(), only);
    }
    if (ports.size() != hosts.size()) {
        Note(true,
             "Unable to connect to data source: %zu ports for %zu hosts: give one port for every host, or "
             "one for each[SQLSTATE:08001]",
             ports.size(), hosts.size());
        return false;
    }
    std::string hostList, portList;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string &port = ports[i];
        if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
            (!port.empty() && atoi(port.c_str()) > 65535)) {
            Note(true, "Unable to connect to data source: the port %s is no port number[SQLSTATE:08001]",
                 port.c_str());
            return false;
        }
        hostList += (i ? "," : "") + (hosts[i].empty() ? std::string("localhost") : hosts[i]);
        portList += (i ? "," : "") + (port.empty() ? std::string("5432") : port);
    }
    items_.push_back({"PGHOST", hostList});
    items_.push_back({"PGPORT", portList});
    return true;
}

bool Composer::Run(std::string *out, bool *composed)
{
    if (Has(kw_.server) && Wins(kw_.server.supplied, kHostNames)) {
        hosts_ = kw_.server.value;
        hostsGiven_ = true;
    }
    if (Has(kw_.port) && Wins(kw_.port.supplied, kPortNames)) {
        ports_ = kw_.port.value;
        portsGiven_ = true;
    }
    Property(kw_.database, "databaseName", kDatabaseNames);
    Property(kw_.sslmode, "sslmode", {"sslmode"});
    bool ok = NoCodeFromTheString();
    ok = Pqopt() && ok;
    ok = NoSocketDirectory() && HostsAndPorts() && ok;
    *composed = !items_.empty() || urlChanged_;
    if (!*composed) {
        *out = Value(kw_.url);
        return ok;
    }
    std::string text = url_;
    for (const Item &item : items_) {
        char *quoted = CSTR_Quote(item.value.c_str());
        if (!text.empty())
            text += ";";
        text += item.name + "=" + (quoted ? quoted : "");
        free(quoted);
    }
    *out = text;
    return ok;
}

} // namespace

bool DrvComposeDataSourceProps(const PgKeywords &kw, std::string *out, bool *composed, std::vector<PgKeyNote> *notes)
{
    Composer c(kw, notes);
    return c.Run(out, composed);
}
