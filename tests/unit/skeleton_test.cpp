/*
 * Checks the version text, the driver version string and that this is a Unicode build.
 */
#include <gtest/gtest.h>
#include "util/version.h"
#include "odbc/contract/flavour.h"
TEST(Skeleton, Version)
{
    EXPECT_STREQ(KRS_VersionText(), "6.3.0.0");
    EXPECT_STREQ(KRS_DriverVersion(), "06.03.0000");
    EXPECT_TRUE(KRS_IsUnicodeBuild());
}
