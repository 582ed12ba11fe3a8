// The text writer in the ANSI build: code-page text is cut between bytes,
// as the narrow functions count it.
#include <gtest/gtest.h>

#include "odbc/errors.h"
#include "odbc/contract/textout.h"
#include "util/codepage.h"

TEST(TextOutAnsi, NarrowTextIsCutBetweenBytes)
{
    const char *text = "a\xC3\xA9";
    char buf[4];
    SQLSMALLINT len = 0;
    EXPECT_EQ(TXT_Put(text, TXT_Out('A', TC_BYTES, buf, 3, &len)), ERR_DATA_TRUNCATED);
    EXPECT_STREQ(buf, "a\xC3");
    EXPECT_EQ(len, 3);
}

// The ANSI build keeps text in the process's code set: nothing is converted.
TEST(TextOutAnsi, TheApplicationsCodeSetIsTheDriversOwn)
{
    ASSERT_TRUE(CP_SetAnsiCodeset("ISO-8859-2"));
    EXPECT_FALSE(TXT_Converts('A'));
    char buf[8];
    SQLSMALLINT len = 0;
    EXPECT_EQ(TXT_Put("\xBF\xF3\xB3w", TXT_Out('A', TC_BYTES, buf, sizeof buf, &len)), 0);
    EXPECT_STREQ(buf, "\xBF\xF3\xB3w");
    EXPECT_EQ(len, 4);
    CP_SetAnsiCodeset(nullptr);
}
