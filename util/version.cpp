// The driver's version, from the build's project version.
#include "util/version.h"

#include <cstdio>

#include "krs_version.h"

namespace {

// Both texts are built once in the constructor; snprintf truncates rather than overruns if the
// numbers are long, and the ODBC form zero-pads major and minor to two digits and patch to four.
struct VersionTexts {
    char plain[32];
    char odbc[32];
    VersionTexts()
    {
        std::snprintf(plain, sizeof plain, "%d.%d.%d.0", KRS_VERSION_MAJOR, KRS_VERSION_MINOR, KRS_VERSION_PATCH);
        std::snprintf(odbc, sizeof odbc, "%02d.%02d.%04d", KRS_VERSION_MAJOR, KRS_VERSION_MINOR, KRS_VERSION_PATCH);
    }
};

const VersionTexts &Texts()
{
    // A function-local static is built on the first call, and that initialisation is thread-safe,
    // so the pointers both getters return stay valid for the rest of the process.
    static const VersionTexts texts;
    return texts;
}

} // namespace

const char *KRS_VersionText() { return Texts().plain; }

const char *KRS_DriverVersion() { return Texts().odbc; }
