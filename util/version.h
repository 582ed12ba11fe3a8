// The driver's version, taken from the build's project version.
#pragma once

// "major.minor.patch.0" ("6.3.0.0").
const char *KRS_VersionText();

// ODBC's form "##.##.####" of major, minor and patch ("06.03.0000"), as
// SQL_DRIVER_VER answers it.
const char *KRS_DriverVersion();
