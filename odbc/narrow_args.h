// Narrow input texts of one exported wrapper call.  The ANSI build keeps text
// in the process's code set and passes them on as they are; so does the
// Unicode build when that code set is UTF-8.  Otherwise the Unicode build
// converts each to UTF-8 once, and frees the copies when the wrapper returns.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "odbc/dispatch.h"
#include "odbc/contract/textout.h"
#include "util/acp.h"
#include "util/codepage.h"
#include "util/utf8.h"

class NarrowArgs {
public:
    NarrowArgs() : convert_(TXT_Converts('A')) {}
    NarrowArgs(const NarrowArgs &) = delete;
    NarrowArgs &operator=(const NarrowArgs &) = delete;
    ~NarrowArgs()
    {
        for (int i = 0; i < count_; ++i)
            std::free(texts_[i]);
    }

    // The text as the driver takes it: the application's own when nothing is
    // converted, or a null text or a bad length (the implementation reports
    // that length); else the UTF-8 copy of its n bytes (SQL_NTS: up to the NUL).
    template <class N>
    SQLCHAR *In(SQLCHAR *a, N n)
    {
        if (!convert_ || !a || (n < 0 && n != SQL_NTS))
            return a;
        char *u = ACP_DupToUtf8N(reinterpret_cast<const char *>(a), static_cast<int64_t>(n));
        if (!u || count_ == kMax) {
            std::free(u);
            failed_ = true;
            return a;
        }
        texts_[count_++] = u;
        return reinterpret_cast<SQLCHAR *>(u);
    }

    // In for a statement text: one with bytes the code set has no character
    // for makes the call fail with 22021 instead of reaching the server changed.
    template <class N>
    SQLCHAR *Sql(SQLCHAR *a, N n)
    {
        if (convert_ && a && (n >= 0 || n == SQL_NTS)) {
            const int64_t bytes = n == SQL_NTS ? static_cast<int64_t>(std::strlen(reinterpret_cast<char *>(a)))
                                               : static_cast<int64_t>(n);
            if (CP_AnsiCheck(reinterpret_cast<const char *>(a), bytes, nullptr) == TEXT_MALFORMED) {
                invalid_ = true;
                return a;
            }
        }
        return In(a, n);
    }

    // The length passed with a text: SQL_NTS with a converted copy, the
    // application's own otherwise.
    template <class N>
    N Len(N n) const
    {
        return !convert_ || (n < 0 && n != SQL_NTS) ? n : static_cast<N>(SQL_NTS);
    }

    // Runs the call; when a conversion ran out of memory, the call goes
    // through the dispatcher all the same and answers HY001 on its handle,
    // and a statement text the code set cannot read answers 22021.
    template <class... A>
    SQLRETURN Call(const ApiDescriptor *d, A... args)
    {
        if (!failed_ && !invalid_)
            return CallODBC(d, args...);
        ApiDescriptor failed = *d;
        failed.impl = failed_ ? API_OutOfMemory : API_InvalidCodeSetText;
        failed.arity = -1;
        return CallODBC(&failed, args...);
    }

private:
    static constexpr int kMax = 8;
    char *texts_[kMax] = {};
    int count_ = 0;
    bool convert_;
    bool failed_ = false;
    bool invalid_ = false;
};

#define KRS_NIN(text, length) krsNarrow.In(text, length), krsNarrow.Len(length)
#define KRS_NSQL(text, length) krsNarrow.Sql(text, length), krsNarrow.Len(length)
