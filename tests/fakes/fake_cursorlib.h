// A scripted cursor library for the statement layer's tests: the slots of
// the operation table that open a static cursor (prepare, describe, execute,
// options and information, close) answer from one FakeCursorLib, bound to a
// fake connection in place of the back end.  A test adds the slots it
// scripts itself (ScrollFetch, SetPos ...) to `table` after Attach.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "tests/fakes/fake_desc_view.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/drv_ops.h"
#include "odbc/contract/handle_table.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/handles.h"

struct FakeCursorLib {
    // The result's columns, all integers: their names and updatability
    // (CD_UPDATABLE_SHIFT's field, 0 when not said).
    struct Column {
        const char *name;
        uint32_t updatable;
    };
    std::vector<Column> columns{{"id", 0}};
    // The statement options the library keeps and answers.
    int32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    int32_t concurrency = SQL_CONCUR_READ_ONLY;
    bool answersConcurrency = false;
    // Its other answers to information codes (the driver's item codes); 0
    // for a code not here.
    std::map<int, int32_t> info{{DrvInt(DrvConnInfo(SQL_FETCH_DIRECTION)), 0xBF}};
    // The table the connection is bound to: the fake back end's with the
    // library's slots.
    DrvOpTable table{};
    // The statement the test scripts the library for (NewStmt).
    Stmt *stmt = nullptr;

    // The library that answers (one at a time).
    static FakeCursorLib *&Active()
    {
        static FakeCursorLib *active = nullptr;
        return active;
    }

    FakeCursorLib() = default;
    FakeCursorLib(const FakeCursorLib &) = delete;
    FakeCursorLib &operator=(const FakeCursorLib &) = delete;
    ~FakeCursorLib()
    {
        if (Active() == this)
            Active() = nullptr;
    }

    // Binds connection `dbc` to this library over `backend`'s slots, with
    // scrollable and mixed cursors and the two-step execute; NULL when the
    // handle is no connection.
    Conn *Attach(SQLHDBC dbc, const DrvOpTable &backend)
    {
        Active() = this;
        table = backend;
        table.Prepare = [](int, const char *, const CursorOptions *, int, DrvCursorServed *) { return 0; };
        table.GetParamDescs = [](int, uint16_t *count, ColDesc **out) {
            *count = 0;
            *out = nullptr;
            return 0;
        };
        table.GetColDescs = ColDescs;
        table.ExecDirect = [](int, const CursorOptions *, const char *, RowBlock *b, int16_t, const ParamTypeDesc *) {
            if (b) {
                RB_Free(b);
                std::free(b);
            }
            return 0;
        };
        table.Execute = [](int, const CursorOptions *) { return 0; };
        table.GetInfo = Info;
        table.SetOption = SetOption;
        table.CloseCursor = [](int) { return 0; };
        Conn *conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(dbc)));
        if (!conn)
            return nullptr;
        conn->binding.ops = &table;
        conn->cn_hasExecute2 = 1;
        conn->cn_hasScrlCurs = 1;
        conn->cn_hasDynMixCurs = 1;
        conn->cn_fetchSize = 60;
        return conn;
    }

    // A new statement on connection `dbc`, its handle in *h: the statement
    // the library is scripted for; NULL when none could be had.
    Stmt *NewStmt(SQLHDBC dbc, SQLHSTMT *h)
    {
        *h = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, h);
        stmt = static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(*h)));
        return stmt;
    }
    // The statement of the library that answers.
    static Stmt *Statement() { return Active()->stmt; }

private:
    static int ColDescs(int, ColDescView *view)
    {
        const std::vector<Column> &cols = Active()->columns;
        const auto count = static_cast<uint16_t>(cols.size());
        ColDesc *out = CD_Alloc(count);
        for (uint16_t i = 0; i < count; ++i) {
            std::strcpy(out[i].name, cols[i].name);
            out[i].sqlType = SQL_INTEGER;
            out[i].valueType = VT_LONG;
            out[i].columnSize = 10;
            out[i].bufferLength = 4;
            out[i].attrFlags = cols[i].updatable << CD_UPDATABLE_SHIFT;
        }
        *view = FakeDescView(out, count);
        return 0;
    }
    static int Info(int, int code, void *buf, int16_t, int16_t *)
    {
        const FakeCursorLib *lib = Active();
        int32_t v = 0;
        if (code == DrvInt(DrvStmtOption(SQL_CURSOR_TYPE)))
            v = lib->cursorType;
        else if (code == DrvInt(DrvStmtOption(SQL_CONCURRENCY)) && lib->answersConcurrency)
            v = lib->concurrency;
        else if (auto it = lib->info.find(code); it != lib->info.end())
            v = it->second;
        std::memcpy(buf, &v, 4);
        return 0;
    }
    static int SetOption(int, int code, void *value)
    {
        FakeCursorLib *lib = Active();
        if (code == DrvInt(DrvStmtOption(SQL_CURSOR_TYPE)))
            lib->cursorType = *static_cast<int32_t *>(value);
        if (code == DrvInt(DrvStmtOption(SQL_CONCURRENCY)))
            lib->concurrency = *static_cast<int32_t *>(value);
        return 0;
    }
};
