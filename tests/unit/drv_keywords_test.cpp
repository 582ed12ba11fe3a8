// The README's table of connection keywords is the one the driver's keyword
// table makes: a keyword added, renamed or described anew in the table only
// fails here.  KRS_KEYWORDS_WRITE=1 writes the table into the README
// instead.  Each keyword's record says what its value sets, at the width its
// kind writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "drv_jdbc/connect/j-connstr.h"

namespace {

// Marker lines around the table in README.md. Both must be present, and only the text between them
// is compared or replaced.
const char kBegin[] = "<!-- connection keywords: made from the driver's keyword table by tests/unit/drv_keywords_test.cpp -->";
const char kEnd[] = "<!-- end of connection keywords -->";

// Builds the Markdown table from kKeywords in table order. Each row holds the keyword's name
// followed by every alias whose key is its index, then its odbc.ini name or a dash, its default
// text and its purpose.
std::string MadeTable()
{
    std::string t = "| Keyword | odbc.ini name | Default | What it does |\n|---|---|---|---|\n";
    for (int k = 0; k < KW_COUNT; ++k) {
        const KeywordDef &kw = kKeywords[k];
        std::string names = "`" + std::string(kw.key) + "`";
        for (int a = 0; a < kKeywordAliasCount; ++a)
            if (kKeywordAliases[a].key == k)
                names += ", `" + std::string(kKeywordAliases[a].name) + "`";
        t += "| " + names + " | " + (kw.iniName ? "`" + std::string(kw.iniName) + "`" : "—") + " | " +
             kw.defaultText + " | " + kw.purpose + " |\n";
    }
    return t;
}

// KRS_TEST_SRCDIR names the source tree; without it, README.md is looked for in the working
// directory.
std::string ReadmePath()
{
    const char *src = std::getenv("KRS_TEST_SRCDIR");
    return std::string(src ? src : ".") + "/README.md";
}

} // namespace

// An empty or missing default text or purpose would leave a blank cell in the README's table.
TEST(Keywords, EveryKeywordHasItsWords)
{
    for (const KeywordDef &kw : kKeywords) {
        SCOPED_TRACE(kw.key);
        EXPECT_TRUE(kw.defaultText && *kw.defaultText);
        EXPECT_TRUE(kw.purpose && *kw.purpose);
    }
}

TEST(Keywords, EachFieldHasTheWidthOfItsKind)
{
    for (const KeywordDef &kw : kKeywords) {
        SCOPED_TRACE(kw.key);
        // An offset of SIZE_MAX marks a keyword with no field in KeywordSettings.
        if (kw.field.offset == SIZE_MAX)
            continue;
        // The field must lie wholly inside KeywordSettings. Text keywords hold a pointer, and all
        // other kinds hold an int32_t.
        EXPECT_LE(kw.field.offset + kw.field.size, sizeof(KeywordSettings));
        EXPECT_EQ(kw.field.size, kw.kind == KK_TEXT ? sizeof(const char *) : sizeof(int32_t));
    }
}

TEST(Keywords, ShortAndOdbcIniNamesFindTheirKeyword)
{
    for (int k = 0; k < KW_COUNT; ++k) {
        SCOPED_TRACE(kKeywords[k].key);
        EXPECT_EQ(DrvFindKeyword(kKeywords[k].key), k);
        if (kKeywords[k].iniName) {
            EXPECT_EQ(DrvFindKeyword(kKeywords[k].iniName), k);
        }
    }
    // Lookups ignore case and surrounding blanks, and aliases such as username and Servername find
    // their keyword. A name cut short, an unknown name and the empty name give -1.
    EXPECT_EQ(DrvFindKeyword(" urlstring "), KW_URL);
    EXPECT_EQ(DrvFindKeyword("File DSN"), KW_FDSN);
    EXPECT_EQ(DrvFindKeyword("SAVEFILE"), -1);
    EXPECT_EQ(DrvFindKeyword(" username"), KW_UID);
    EXPECT_EQ(DrvFindKeyword("PASSWORD"), KW_PWD);
    EXPECT_EQ(DrvFindKeyword("Servername"), KW_SERVER);
    EXPECT_EQ(DrvFindKeyword("URLStrin"), -1);
    EXPECT_EQ(DrvFindKeyword(""), -1);
}

TEST(Keywords, ReadmeTableIsTheDriversOwn)
{
    std::ifstream in(ReadmePath());
    ASSERT_TRUE(in) << ReadmePath();
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const size_t begin = text.find(kBegin);
    ASSERT_NE(begin, std::string::npos) << "the README has no line " << kBegin;
    // from is the start of the line after the begin marker, so the marker line itself is kept.
    const size_t from = text.find('\n', begin) + 1;
    const size_t to = text.find(kEnd, from);
    ASSERT_NE(to, std::string::npos) << "the README has no line " << kEnd;
    const std::string made = MadeTable();
    // An identical table passes without touching the file.
    if (text.compare(from, to - from, made) == 0)
        return;
    if (std::getenv("KRS_KEYWORDS_WRITE")) {
        // Everything outside the two markers is written back unchanged and only the table is
        // replaced; the test then passes.
        std::ofstream(ReadmePath(), std::ios::trunc) << text.substr(0, from) << made << text.substr(to);
        return;
    }
    ADD_FAILURE() << "the README's table of connection keywords differs from the driver's; it should read\n"
                  << made << "(KRS_KEYWORDS_WRITE=1 writes it)";
}
