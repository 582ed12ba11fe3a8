// What unixODBC answers itself, asked of each library loaded directly:
// SQLGetFunctions (exactly the exported functions), SQLGetDiagField and SQLGetInfo or connection attributes
// on a handle that is not connected.  Each library runs in a child process.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// One library under test: its file name inside KRS_TEST_LIBDIR, and whether Lib::Fn looks the four
// text functions up with the W suffix.
struct Direct {
    const char *file;
    bool wide;
};

// Function pointer types for entry points looked up with dlsym, so each call goes straight into
// the library with no Driver Manager between.
typedef SQLRETURN (*AllocHandleFn)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *);
typedef SQLRETURN (*SetEnvAttrFn)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
typedef SQLRETURN (*GetFunctionsFn)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT *);
typedef SQLRETURN (*GetInfoFn)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *);
typedef SQLRETURN (*GetDiagFieldFn)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                    SQLSMALLINT *);
typedef SQLRETURN (*GetConnectAttrFn)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *);
typedef SQLRETURN (*SetConnectAttrFn)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);

// A loaded library; Fn answers null when the symbol is absent, which step 2 checks.
struct Lib {
    void *handle = nullptr;
    bool wide = false;
    template <class F>
    F Fn(const char *narrow)
    {
        std::string name = narrow;
        // In the wide library only these four names gain "W", e.g. "SQLGetInfo" becomes
        // "SQLGetInfoW"; every other name is looked up as given.
        if (wide && (name == "SQLGetInfo" || name == "SQLGetDiagField" || name == "SQLGetConnectAttr" ||
                     name == "SQLSetConnectAttr"))
            name += "W";
        return reinterpret_cast<F>(dlsym(handle, name.c_str()));
    }
};

// A text field read in the library's width, as narrow text.
std::string DiagText(Lib &lib, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id, SQLRETURN *rc)
{
    auto field = lib.Fn<GetDiagFieldFn>("SQLGetDiagField");
    // The buffer is zeroed and sized in bytes (128), so a narrow answer can be read straight
    // through a char pointer, and both forms end at a zero.
    SQLWCHAR buf[64] = {};
    SQLSMALLINT len = 0;
    *rc = field(type, h, rec, id, buf, sizeof buf, &len);
    if (!lib.wide)
        return reinterpret_cast<char *>(buf);
    std::string out;
    // Each UTF-16 unit is cut to one byte, which keeps ASCII text such as "08003" intact.
    for (SQLWCHAR *p = buf; *p; ++p)
        out += static_cast<char>(*p);
    return out;
}

// The exported entry points with their SQLGetFunctions identifiers.
struct ExportRow {
    const char *name;
    SQLUSMALLINT id;
    bool text;      // exported as SQLNameW too by the Unicode library
    bool reported;  // built, so SQLGetFunctions reports it
};
// api_list.inc expands into one row per KRS_FN and KRS_OWN entry, while KRS_DESC and KRS_RAW
// entries expand to nothing; a KRS_FN whose Impl is KRS_UNSUPPORTED is listed but not reported.
// Names carry no "SQL" prefix, which the export check adds.
#define KRS_FN(Name, ApiId, Kind, Clear, Async, Text, Impl, Format, Params, Args, WParams, WArgs) \
    {#Name, ApiId, (Text) != 0, std::string_view(#Impl) != "KRS_UNSUPPORTED"},
#define KRS_DESC(Var, Name, Kind, Clear, Async, Text, Impl, Format)
#define KRS_OWN(Name, ApiId, Text) {#Name, ApiId, (Text) != 0, true},
#define KRS_RAW(Symbol)
const ExportRow kExports[] = {
#include "odbc/api_list.inc"
};
#undef KRS_FN
#undef KRS_DESC
#undef KRS_OWN
#undef KRS_RAW

// Whether SQLGetFunctions reports the function: exported and built.
bool Reported(SQLUSMALLINT id)
{
    // The first row with the id decides; an id not in the table counts as not reported.
    for (const ExportRow &r : kExports)
        if (r.id == id)
            return r.reported;
    return false;
}

// Returns the step number from RunChecks when cond fails; the do-while makes the macro a single
// statement after an if.
#define CHECK(step, cond) \
    do {                  \
        if (!(cond))      \
            return step;  \
    } while (0)

// The child's work: 0 when everything answered as expected, else the step.
int RunChecks(const Direct &d, const std::string &libdir)
{
    Lib lib;
    lib.wide = d.wide;
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here as step 1.
    lib.handle = dlopen((libdir + "/" + d.file).c_str(), RTLD_NOW | RTLD_LOCAL);
    CHECK(1, lib.handle);
    auto alloc = lib.Fn<AllocHandleFn>("SQLAllocHandle");
    auto setEnv = lib.Fn<SetEnvAttrFn>("SQLSetEnvAttr");
    auto functions = lib.Fn<GetFunctionsFn>("SQLGetFunctions");
    auto info = lib.Fn<GetInfoFn>("SQLGetInfo");
    auto field = lib.Fn<GetDiagFieldFn>("SQLGetDiagField");
    auto getAttr = lib.Fn<GetConnectAttrFn>("SQLGetConnectAttr");
    auto setAttr = lib.Fn<SetConnectAttrFn>("SQLSetConnectAttr");
    CHECK(2, alloc && setEnv && functions && info && field && getAttr && setAttr);
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    CHECK(3, alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
    CHECK(3, setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) == SQL_SUCCESS);
    CHECK(3, alloc(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS);

    // SQLGetFunctions, in any state.
    SQLUSMALLINT all[100] = {};
    CHECK(10, functions(dbc, SQL_API_ALL_FUNCTIONS, all) == SQL_SUCCESS);
    CHECK(11, all[SQL_API_SQLGETINFO] && all[SQL_API_SQLBULKOPERATIONS] && !all[SQL_API_SQLBROWSECONNECT] &&
                  !all[SQL_API_SQLDATASOURCES] && !all[SQL_API_SQLDRIVERS]);
    // The ODBC 3 form is a bitmap of 16-bit words that SQL_FUNC_EXISTS tests by id.
    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    CHECK(12, functions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits) == SQL_SUCCESS);
    CHECK(13, SQL_FUNC_EXISTS(bits, SQL_API_SQLGETDIAGFIELD) && SQL_FUNC_EXISTS(bits, SQL_API_SQLFETCHSCROLL) &&
                  !SQL_FUNC_EXISTS(bits, SQL_API_SQLBINDPARAM) && SQL_FUNC_EXISTS(bits, SQL_API_SQLSETPOS) &&
                  SQL_FUNC_EXISTS(bits, SQL_API_SQLEXTENDEDFETCH));
    // Exactly the exported functions that are built are reported, in both
    // forms; the others are left to the Driver Manager.
    for (const ExportRow &r : kExports) {
        const std::string symbol = std::string("SQL") + r.name;
        CHECK(14, dlsym(lib.handle, symbol.c_str()) != nullptr);
        CHECK(14, !(r.text && d.wide) || dlsym(lib.handle, (symbol + "W").c_str()) != nullptr);
    }
    // Every bit of the bitmap is compared with kExports, e.g. 250 words give ids 0 to 3999; the
    // 100-entry ODBC 2 array is compared only for ids below 100.
    for (SQLUSMALLINT id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
        CHECK(15, (SQL_FUNC_EXISTS(bits, id) != 0) == Reported(id));
        CHECK(16, id >= 100 || (all[id] != 0) == Reported(id));
    }

    // Nothing to report yet.
    SQLINTEGER number = -1;
    // Record 0 is the header, whose SQL_DIAG_NUMBER counts the records: none before any call has
    // failed.
    CHECK(20, field(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr) == SQL_SUCCESS && number == 0);
    SQLRETURN rc = SQL_ERROR;
    DiagText(lib, SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE, &rc);
    CHECK(21, rc == SQL_NO_DATA);

    // SQLGetInfo before connecting: the driver ODBC version, and 08003 for
    // what the back end answers.
    SQLWCHAR buf[16] = {};
    SQLSMALLINT len = 0;
    // "03.50" is 5 characters; the wide library counts bytes, so 10.
    CHECK(30, info(dbc, SQL_DRIVER_ODBC_VER, buf, sizeof buf, &len) == SQL_SUCCESS);
    CHECK(31, len == (d.wide ? 10 : 5));
    // 6 bytes (3 wide units) or 3 narrow bytes cannot hold the text and its terminator, so the
    // answer is cut, SQL_SUCCESS_WITH_INFO is returned and len still gives the whole length.
    CHECK(32, info(dbc, SQL_DRIVER_ODBC_VER, buf, d.wide ? 6 : 3, &len) == SQL_SUCCESS_WITH_INFO &&
                  len == (d.wide ? 10 : 5));
    CHECK(33, DiagText(lib, SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE, &rc) == "01004" && rc == SQL_SUCCESS);
    // The DBMS name needs the server, so an unconnected handle fails with 08003.
    CHECK(34, info(dbc, SQL_DBMS_NAME, buf, sizeof buf, &len) == SQL_ERROR);
    CHECK(35, DiagText(lib, SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE, &rc) == "08003");
    CHECK(36, DiagText(lib, SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_CLASS_ORIGIN, &rc) == "ISO 9075");
    // One record: the 01004 of the truncated call was cleared when SQLGetInfo was called again.
    CHECK(37, field(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr) == SQL_SUCCESS && number == 1);
    // SQL_DIAG_ROW_NUMBER is a statement field, so asking it of a connection handle fails.
    CHECK(38, field(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_ROW_NUMBER, &number, 0, nullptr) == SQL_ERROR);
    SQLSMALLINT textLen = 0;
    // A null buffer asks for the length alone, counted in bytes: the 43 characters of that text
    // give 43 narrow and 86 wide.
    CHECK(39, field(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_MESSAGE_TEXT, nullptr, 0, &textLen) == SQL_SUCCESS &&
                  textLen == (d.wide ? 2 : 1) * static_cast<SQLSMALLINT>(std::strlen("[Kestrune][ODBC][Driver]Connection not open")));

    // Connection attributes a Driver Manager would keep: a connection that
    // is not open is not dead; autocommit set before connecting is kept.
    SQLUINTEGER dead = 7;
    // dead and ac start at 7, which the checks reject, so a call that succeeds without writing
    // still fails.
    CHECK(40, getAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr) == SQL_SUCCESS && dead == SQL_CD_FALSE);
    CHECK(41, setAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0) == SQL_SUCCESS);
    SQLUINTEGER ac = 7;
    CHECK(42, getAttr(dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr) == SQL_SUCCESS && ac == SQL_AUTOCOMMIT_OFF);
    SQLULEN async;
    // Every byte is set, so the check needs a full-width write of zero, not just the low 32 bits.
    std::memset(&async, 0xFF, sizeof async);
    CHECK(43, getAttr(dbc, SQL_ATTR_ASYNC_ENABLE, &async, 0, nullptr) == SQL_SUCCESS && async == 0);
    return 0;
}

class InfoDirect : public ::testing::TestWithParam<Direct> {};

TEST_P(InfoDirect, AnswersTheDriverManagerWouldGive)
{
    const char *libdir = std::getenv("KRS_TEST_LIBDIR");
    ASSERT_NE(libdir, nullptr);
    // Each library runs in its own child so one library's load and handles cannot affect the
    // other; RunChecks' step number becomes the exit status.
    pid_t pid = fork();
    if (pid == 0)
        _exit(RunChecks(GetParam(), libdir));
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A non-zero status is the number of the failing step.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failing step";
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, InfoDirect,
                         ::testing::Values(Direct{"libquorvexw.so", true}, Direct{"libquorvexa.so", false}),
                         [](const auto &info) { return std::string(info.param.wide ? "w" : "a"); });

} // namespace
