// Buffers far larger than their values through unixODBC with both
// libraries, as applications bind them for a text column (its described
// size and one more): a NULL writes only its indicator, and a value only
// its bytes and terminator, whether it arrives through a bound column,
// SQLGetData, a rowset bound column-wise or row-wise, or the static
// cursor's rowset.  The buffers are mappings of 512 MB that take memory
// only where they are written; the rest of each buffer keeps what the
// application put there.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new conntest::SchemaEnv(g_pg, "krs_large"));

constexpr size_t kMapped = size_t(512) << 20;
constexpr size_t kMostResident = size_t(16) << 20;  // what the writes may make resident, and far more
constexpr size_t kSentinel = 4096;                  // bytes of each element prefilled with kMark
constexpr uint8_t kMark = 0xAB;

// An anonymous mapping that takes memory only for the pages written.
class Mapping {
public:
    Mapping()
    {
        void *p = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }
    ~Mapping()
    {
        if (base_)
            munmap(base_, kMapped);
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;

    uint8_t *At(size_t offset) const { return base_ + offset; }
    bool Ok() const { return base_ != nullptr; }
    // Bytes of the mapping in memory.
    size_t Resident() const
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> in((kMapped + page - 1) / page);
        if (mincore(base_, kMapped, in.data()) != 0)
            return kMapped;
        size_t pages = 0;
        for (unsigned char b : in)
            pages += b & 1;
        return pages * page;
    }

private:
    uint8_t *base_ = nullptr;
};

// How the value reaches the buffer.
enum class Road { Bound,
                  GetData,
                  ColumnWise,
                  RowWise,
                  StaticColumnWise };

struct Case {
    const char *name;
    SQLSMALLINT cType;
    Road road;
};

// The value's bytes in the C type as written: terminated text, or bytes.
std::vector<uint8_t> Written(SQLSMALLINT cType)
{
    if (cType == SQL_C_WCHAR)
        return {'a', 0, 'b', 0, 'c', 0, 0, 0};
    if (cType == SQL_C_BINARY)
        return {'a', 'b', 'c'};
    return {'a', 'b', 'c', 0};
}

SQLLEN OctetLength(SQLSMALLINT cType) { return cType == SQL_C_WCHAR ? 6 : 3; }

class LargeTargets : public conntest::DsnStatement {
protected:
    // The two rows: a NULL, then 'abc' (as text, or bytea for binary).
    std::string Query(SQLSMALLINT cType) const
    {
        const char *type = cType == SQL_C_BINARY ? "bytea" : "text";
        return std::string("select v from (values (1, null::") + type + "), (2, 'abc'::" + type +
               ")) x(k, v) order by k";
    }
    // The element at `at` holds the row's value (or, for the NULL row,
    // nothing written) and kMark after it.
    static void ExpectElement(const uint8_t *at, SQLSMALLINT cType, SQLLEN ind, bool isNull)
    {
        const std::vector<uint8_t> value = isNull ? std::vector<uint8_t>() : Written(cType);
        if (isNull) {
            EXPECT_EQ(ind, SQL_NULL_DATA);
        } else {
            EXPECT_EQ(ind, OctetLength(cType));
            EXPECT_EQ(std::vector<uint8_t>(at, at + value.size()), value);
        }
        size_t kept = 0;
        for (size_t i = value.size(); i < kSentinel; ++i)
            kept += at[i] == kMark;
        EXPECT_EQ(kept, kSentinel - value.size()) << "bytes after the value were written";
    }
    void Prefill(uint8_t *at) { std::memset(at, kMark, kSentinel); }

    void Run(const Case &c, Mapping &m);
};

void LargeTargets::Run(const Case &c, Mapping &m)
{
    SQLLEN ind[2] = {0, 0};
    switch (c.road) {
    case Road::Bound:
    case Road::GetData: {
        const SQLLEN room = static_cast<SQLLEN>(kMapped);
        Prefill(m.At(0));
        ASSERT_EQ(SQLExecDirect(st, Sql(Query(c.cType)), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        if (c.road == Road::Bound) {
            ASSERT_EQ(SQLBindCol(st, 1, c.cType, m.At(0), room, &ind[0]), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        }
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row == 0 ? "NULL" : "value");
            ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            if (c.road == Road::GetData) {
                ASSERT_EQ(SQLGetData(st, 1, c.cType, m.At(0), room, &ind[0]), SQL_SUCCESS)
                    << Diags(SQL_HANDLE_STMT, st);
            }
            ExpectElement(m.At(0), c.cType, ind[0], row == 0);
            EXPECT_LT(m.Resident(), kMostResident);
        }
        break;
    }
    case Road::ColumnWise:
    case Road::StaticColumnWise: {
        const size_t element = kMapped / 2;
        Prefill(m.At(0));
        Prefill(m.At(element));
        if (c.road == Road::StaticColumnWise) {
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                      SQL_SUCCESS)
                << Diags(SQL_HANDLE_STMT, st);
        }
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql(Query(c.cType)), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLBindCol(st, 1, c.cType, m.At(0), static_cast<SQLLEN>(element), ind), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ExpectElement(m.At(0), c.cType, ind[0], true);
        ExpectElement(m.At(element), c.cType, ind[1], false);
        EXPECT_LT(m.Resident(), kMostResident);
        break;
    }
    case Road::RowWise: {
        // Each row: the value's room, then its length/indicator at the row's end.
        const size_t row = kMapped / 2;
        const size_t indAt = row - sizeof(SQLLEN);
        Prefill(m.At(0));
        Prefill(m.At(row));
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(row), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql(Query(c.cType)), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLBindCol(st, 1, c.cType, m.At(0), static_cast<SQLLEN>(indAt),
                             reinterpret_cast<SQLLEN *>(m.At(indAt))),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLLEN first = 0, second = 0;
        std::memcpy(&first, m.At(indAt), sizeof first);
        std::memcpy(&second, m.At(row + indAt), sizeof second);
        ExpectElement(m.At(0), c.cType, first, true);
        ExpectElement(m.At(row), c.cType, second, false);
        EXPECT_LT(m.Resident(), kMostResident);
        break;
    }
    }
}

TEST_P(LargeTargets, WriteOnlyWhatTheValueTakes)
{
    const Case cases[] = {
        {"char bound", SQL_C_CHAR, Road::Bound},
        {"wchar bound", SQL_C_WCHAR, Road::Bound},
        {"binary bound", SQL_C_BINARY, Road::Bound},
        {"char by SQLGetData", SQL_C_CHAR, Road::GetData},
        {"wchar by SQLGetData", SQL_C_WCHAR, Road::GetData},
        {"char column-wise", SQL_C_CHAR, Road::ColumnWise},
        {"binary column-wise", SQL_C_BINARY, Road::ColumnWise},
        {"char row-wise", SQL_C_CHAR, Road::RowWise},
        {"wchar row-wise", SQL_C_WCHAR, Road::RowWise},
        {"char static cursor", SQL_C_CHAR, Road::StaticColumnWise},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mapping m;
        ASSERT_TRUE(m.Ok());
        Run(c, m);
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_UNBIND);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, LargeTargets, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
