// Initial SQL files.
#include "drv_jdbc/connect/j-initsql.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/errnum.h"
#include "util/log.h"
#include "util/strutil.h"
#include "util/utalloc.h"

#define SRC LOG_SOURCE

namespace {

// Closes the file on every path.
struct FileGuard {
    FILE *f;
    ~FileGuard()
    {
        if (f)
            fclose(f);
    }
};

// Adds "Unable to connect to data source: " + what (08001) to the
// connection's chain after what it holds (a statement's own failure);
// ERR_UNABLE_TO_CONNECT.
int postSetupError(DrvConn *c, const std::string &what)
{
    const std::string text = "Unable to connect to data source: " + what + "[SQLSTATE:08001]";
    const int32_t keep = c->errors.keep;
    // Raised to 1 for this one post so the 08001 record joins what the chain already holds, a
    // statement's own failure, rather than taking its place; the caller's own setting is put back
    // right after.
    c->errors.keep = 1;
    errPostMsg(&c->errors, text.c_str(), ERR_UNABLE_TO_CONNECT);
    c->errors.keep = keep;
    return ERR_UNABLE_TO_CONNECT;
}

} // namespace

int drvExecConnSettings(DrvConn *c, jobject conn, const char *sql)
{
    jobject stmt = nullptr;
    int rc = jc_Connection_createStatement(c, conn, &stmt);
    if (rc == 0 && stmt) {
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "ConnSettings [%.100s]", sql);
        rc = jc_Statement_executeForConn(c, stmt, sql);
        jc_Statement_closeForConn(c, stmt);
    }
    jc_DeleteLocal(c->env, stmt);
    // A createStatement that reports success but gives no statement is still a session not set up,
    // so it fails the same way.
    if (rc == 0 && !stmt)
        rc = ERR_UNABLE_TO_CONNECT;
    if (rc != 0)
        postSetupError(c, "the data source's ConnSettings failed");
    return rc;
}

int execInitialSQL(DrvConn *c, jobject conn, const char *fileName)
{
    const char *path = STR_ChangeExt(fileName, "sql", 2);
    // Mode "re" opens the file for reading with close-on-exec, so a program started by exec does
    // not inherit the descriptor.
    FileGuard file{fopen(path, "re")};
    if (!file.f) {
        const int err = errno;
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "unable to read from initial SQL file %s (%m)", path);
        return postSetupError(c, std::string("the initial SQL file ") + path + " cannot be read: " + strerror(err));
    }
    jobject stmt = nullptr;
    if (int rc = jc_Connection_createStatement(c, conn, &stmt); rc != 0 || !stmt) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "cannot create jStmt for initial SQL request");
        jc_DeleteLocal(c->env, stmt);
        // A nonzero rc from createStatement is returned as it stands; only the case of no
        // statement adds the 08001 record.
        return rc ? rc : postSetupError(c, std::string("no statement could be made for the initial SQL file ") + path);
    }

    SText statement;
    // Starts at 1 so the first line read begins a new statement; it is 0 while a statement spans
    // lines.
    int complete = 1;
    int rc = 0;
    unsigned lines = 0;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    // A line is read whole, however long: nothing is inserted where a fixed
    // buffer would have cut it.
    while (rc == 0 && (n = getline(&line, &cap, file.f)) != -1) {
        ++lines;
        if (complete)
            statement.Clear();
        if (n > 0 && line[n - 1] == '\n')
            line[--n] = '\0';
        char *start = STR_SkipBlanks(line);
        // Only a '#' as the first non-blank character marks a comment line; it is skipped without
        // ending a statement in progress.
        if (*start == '#')
            continue;
        char *last = STR_RTrim(start);
        // A null from STR_RTrim is taken as a blank line, which neither adds to nor ends a
        // statement.
        if (!last)
            continue;
        if (*last == ';') {
            complete = 1;
            // The ';' itself is left out: last points at it, so only the text before it is
            // appended.
            statement.Append(start, static_cast<size_t>(last - start));
        } else {
            complete = 0;
            // A continuation line is appended with its last character and followed by one space;
            // for example, the lines "SET x" and "TO 1;" run as "SET x TO 1".
            statement.Append(start, static_cast<size_t>(last - start) + 1);
        }
        if (complete) {
            const char *sql = statement.Text();
            if (!sql) {
                // A statement the driver could not hold is a session not set up.
                LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "No memory for the initial SQL statement ending at line %u",
                           lines);
                errPostCode(&c->errors, ERR_MEMORY_ALLOCATION);
                rc = ERR_MEMORY_ALLOCATION;
            } else {
                LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "execute [%.100s]", sql);
                rc = jc_Statement_executeForConn(c, stmt, sql);
            }
            if (rc != 0) {
                LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Error while processing initial SQL statement:");
                postSetupError(c, std::string("the initial SQL file ") + path + " failed at line " +
                                      std::to_string(lines));
            }
            statement.Clear();
        } else {
            statement.Append(' ');
        }
    }
    // errno is read only when no statement failed and ferror shows the stream broke; otherwise a
    // -1 from getline is the end of the file.
    const int readError = rc == 0 && ferror(file.f) ? errno : 0;
    free(line);
    jc_Statement_closeForConn(c, stmt);
    jc_DeleteLocal(c->env, stmt);
    // A statement's failure outranks a read error and an unterminated statement, which are
    // reported only when every statement ran.
    if (rc != 0)
        return rc;
    if (readError) {
        return postSetupError(c, std::string("the initial SQL file ") + path + " cannot be read: " +
                                     strerror(readError));
    }
    // The file ended while a statement still waited for its ';', so that statement never ran.
    if (!complete) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Unterminated SQL request (line %u)", lines);
        return postSetupError(c, std::string("the initial SQL file ") + path +
                                     " ends in a statement without its ';' (line " + std::to_string(lines) + ")");
    }
    return 0;
}
