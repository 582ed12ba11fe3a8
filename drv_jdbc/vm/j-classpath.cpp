// The report of a JDBC driver class that is not on the driver's class path.
#include "drv_jdbc/vm/j-classpath.h"

#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-setup.h"
#include "odbc/contract/errtable.h"
#include "platform/registry.h"
#include "util/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// The key under HKEY_LOCAL_MACHINE whose BNLibs and InstallDir values decide which of the three
// registry texts the report gives.
constexpr char kDriverKey[] = "Software\\Kestrune Software\\6.0";
constexpr char kJarPackage[] = "libpostgresql-jdbc-java";
constexpr char kRegistryVar[] = "KRS_REGISTRY_FILE";

bool hasValue(PL_HKEY key, const char *name)
{
    uint32_t size = 0;
    // A value counts only when the query succeeds and its size is above one byte, so a value of
    // one byte or less reads as not set, the same as a missing one.
    return PL_RegQueryValue(key, name, nullptr, nullptr, &size) == PL_ERROR_SUCCESS && size > 1;
}

// A registry file that does not exist, and where the one an installation
// wrote is.  Short: unixODBC keeps 512 bytes of a message.
std::string missingText(const std::string &file)
{
    const char *named = std::getenv(kRegistryVar);
    // An empty KRS_REGISTRY_FILE counts as not set, so the text then says the variable is not set
    // rather than that it names a missing file.
    const bool set = named && *named;
    std::string text = "the registry file " + file;
    text += set ? std::string(" that ") + kRegistryVar + " names does not exist"
                : std::string(" does not exist (") + kRegistryVar + " is not set)";
    text += std::string(": set ") + kRegistryVar +
            " to the registry.ini of the driver's installation (<prefix>/etc/kestrune/registry.ini of an "
            "installation by a user who is not root)";
    // The package and root install hint is added only when the variable is not set; when it names
    // a file, the text points at that file alone.
    if (!set)
        text += ", or install kestrune-odbc or run scripts/install.sh as root";
    return text;
}

// Where the Java library directory `dir` came from: the registry file, as it
// is now, and what lays the directory out or makes the file readable.
std::string registryText(const char *dir)
{
    const std::string file = PL_RegHiveFile(PL_HKEY_LOCAL_MACHINE);
    const int error = PL_RegHiveFileError(PL_HKEY_LOCAL_MACHINE);
    // An empty file name, or ENOENT from the hive, gives the missing-file text; any other nonzero
    // error is a read failure and gets the access advice below.
    if (file.empty() || error == ENOENT)
        return missingText(file);
    if (error != 0)
        return "the registry file " + file + " cannot be read (" + LOG_ErrnoText(error) +
               "): give the application's user read access to it, or set " + kRegistryVar +
               " to a registry file that user can read";
    // The install hint closes each of the three texts below, whichever of BNLibs, InstallDir or
    // neither the key has.
    const std::string install = std::string("; install ") + kJarPackage +
                                " and lay the Java library directory out with scripts/install.sh (it links the jar "
                                "there and writes BNLibs)";
    PL_RegKeyHolder key;
    // The key is opened once; BNLibs is checked before InstallDir, and a key that cannot be opened
    // falls through to the no-BNLibs text, the same as a key without either value.
    const bool open = PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, kDriverKey, key.Out()) == PL_ERROR_SUCCESS;
    if (open && hasValue(key.Get(), "BNLibs"))
        return std::string("the Java library directory ") + dir + " is BNLibs of the registry file " + file + install;
    if (open && hasValue(key.Get(), "InstallDir"))
        return "the registry file " + file + " has no BNLibs; the Java library directory " + dir +
               " comes from its InstallDir" + install;
    return "the registry file " + file + " has no BNLibs under [HKEY_LOCAL_MACHINE\\" + kDriverKey + "]" + install;
}

// The class path's entries, each marked "(missing)" when there is no such file.
std::string entriesText(const std::string &path)
{
    std::string text;
    // Entries are joined with ';' in class-path order, whatever separator jvmSplitClassPath split
    // on.
    for (const std::string &entry : jvmSplitClassPath(path)) {
        struct stat st {};
        if (!text.empty())
            text += ';';
        text += entry;
        // Any stat failure marks the entry, not only a file that does not exist.
        if (stat(entry.c_str(), &st) != 0)
            text += " (missing)";
    }
    return text;
}
}  // namespace

bool drvClassNotFoundPending(JNIEnv *env)
{
    if (!env)
        return false;
    // The pending exception is taken and cleared before FindClass and IsInstanceOf, since those
    // JNI calls may not run with an exception pending.
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown)
        return false;
    env->ExceptionClear();
    jclass notFound = env->FindClass("java/lang/ClassNotFoundException");
    const bool is = notFound && env->IsInstanceOf(thrown, notFound);
    // Clears anything FindClass threw; a failed lookup leaves notFound null and the answer false.
    env->ExceptionClear();
    if (notFound)
        env->DeleteLocalRef(notFound);
    // The original exception is thrown again, so it is pending on return as before; only the local
    // reference held here is dropped.
    env->Throw(thrown);
    env->DeleteLocalRef(thrown);
    return is;
}

std::string drvClassPathReport(const char *className)
{
    // A null name gives an empty one; "org/postgresql/Driver" becomes "org.postgresql.Driver".
    std::string cls = className ? className : "";
    for (char &ch : cls)
        if (ch == '/')
            ch = '.';
    const char *dir = DRV_JavaLibDir();
    return "The JDBC driver's class " + cls + " is not on the driver's class path " +
           entriesText(jvmClassPath(dir)) + "; " + registryText(dir);
}

void drvPostClassPathReport(ErrChain *chain, const char *className)
{
    const ErrorRow *row = ERR_Lookup(ERR_GENERAL);
    // The SQLSTATE comes from the ERR_GENERAL row, with "S1000" when the table has no such row.
    errPrepend(chain, errNew(drvClassPathReport(className).c_str(), 0, row ? row->sqlstate : "S1000"));
}
