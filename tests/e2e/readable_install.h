// For children that drop root before they connect: a directory every user
// may read, with copies of the built libraries and a unixODBC and registry
// configuration that names them and the fixture's server, and the drop.
#pragma once
#include "tests/e2e/connect_common.h"

#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace conntest {

// Data sources "krs_w" and "krs_a" of the copies, whose sessions are named
// `app` and the library's tag; removed by the destructor.
class ReadableInstall {
public:
    bool Make(const PgEnv &pg, const std::string &app, std::string *why)
    {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/krs-readable-XXXXXX";
        if (!mkdtemp(tmpl)) {
            *why = "mkdtemp";
            return false;
        }
        dir_ = tmpl;
        std::error_code ec;
        fs::permissions(dir_, fs::perms(0755), ec);
        fs::create_directory(dir_ + "/javalib", ec);
        fs::create_symlink("/usr/share/java/postgresql.jar", dir_ + "/javalib/postgresql-8.1-405.jdbc3.jar", ec);
        for (const char *lib : {"libquorvexw.so", "libquorvexa.so"})
            if (!ec)
                fs::copy_file(pg.libdir + "/" + lib, dir_ + "/" + lib, ec);
        if (ec) {
            *why = ec.message();
            return false;
        }
        std::string inst, ini = "[ODBC Data Sources]\n";
        for (const Library &l : kLibraries) {
            const std::string lib = dir_ + "/libquorvex" + l.tag + ".so";
            inst += std::string("[") + l.driver + "]\nDriver = " + lib + "\nSetup = " + lib + "\n\n";
            ini += std::string("\n[krs_") + l.tag + "]\nDriver = " + l.driver + "\nURLString = " +
                   Props(pg, app + l.tag) + "\nUID = " + pg.trustUser + "\n";
        }
        WriteFile(dir_ + "/odbcinst.ini", inst);
        WriteFile(dir_ + "/odbc.ini", ini);
        WriteFile(dir_ + "/registry.ini",
                  "[HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\6.0]\nBNLibs=" + dir_ + "/javalib/\n");
        return true;
    }
    // The environment that points unixODBC and the driver at the copies; the
    // data sources are the system's (unixODBC's installer library reads a
    // user odbc.ini only when the process may write it).
    std::string Env() const
    {
        return "ODBCSYSINI=" + dir_ + " ODBCINSTINI=odbcinst.ini ODBCINI=" + dir_ + "/odbc.ini KRS_REGISTRY_FILE=" +
               dir_ + "/registry.ini";
    }
    ~ReadableInstall()
    {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

private:
    std::string dir_;
};

// Makes the process user and group 65534 for good, in "/" (a directory
// every user may enter); "" or what failed.
inline std::string BecomeNobody()
{
    const gid_t group = 65534;
    if (chdir("/") != 0)
        return std::string("chdir: ") + strerror(errno);
    if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0)
        return std::string("group 65534: ") + strerror(errno);
    if (setresuid(65534, 65534, 65534) != 0)
        return std::string("user 65534: ") + strerror(errno);
    return std::string();
}

}  // namespace conntest
