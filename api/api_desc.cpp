// The ApiDescriptors, made from the list of entry points, and the
// SQLGetFunctions answers from the same list.
#include "api/api_desc.h"

#include <cstring>

#include "odbc/cancel.h"
#include "exec/statement.h"
#include "exec/catalog.h"
#include "odbc/conn.h"
#include "odbc/connattr.h"
#include "odbc/connect.h"
#include "api/getfunctions.h"
#include "odbc/desc.h"
#include "odbc/desc_field.h"
#include "odbc/diag.h"
#include "odbc/diagfield.h"
#include "odbc/env.h"
#include "odbc/info.h"
#include "odbc/stmt.h"
#include "odbc/stmtattr.h"

// Defines one const ApiDescriptor named kApi_<Var>. Its fields are filled in this order: name
// string, Format, Async, Clear, Kind, the ApiRun instantiation for Kind and Impl, and ApiArity of
// the same pair. Each row that uses this macro therefore gets its own run function.
#define KRS_DESCRIPTOR(Var, Name, Kind, Clear, Async, Impl, Format) \
    const ApiDescriptor kApi_##Var = {Name, Format, Async, Clear, Kind, &ApiRun<Kind, Impl>,  \
                                      ApiArity<Kind, Impl>()};

// A KRS_FN row always yields the narrow descriptor kApi_Name. When Text is 1, KRS_IF_1 keeps its
// argument, so a second descriptor kApi_NameW is made whose name string ends in "W". With Text 0,
// KRS_IF_0 drops it.
#define KRS_FN(Name, ApiId, Kind, Clear, Async, Text, Impl, Format, Params, Args, WParams, WArgs) \
    KRS_DESCRIPTOR(Name, #Name, Kind, Clear, Async, Impl, Format)                                  \
    KRS_IF_##Text(KRS_DESCRIPTOR(Name##W, #Name "W", Kind, Clear, Async, Impl, Format))
// Here the variable and the exported name differ. The wide variable gets the suffix "_W", while
// its name string gets "W" appended to Name.
#define KRS_DESC(Var, Name, Kind, Clear, Async, Text, Impl, Format) \
    KRS_DESCRIPTOR(Var, #Name, Kind, Clear, Async, Impl, Format)    \
    KRS_IF_##Text(KRS_DESCRIPTOR(Var##_W, #Name "W", Kind, Clear, Async, Impl, Format))
// KRS_OWN and KRS_RAW rows make no descriptor in this pass.
#define KRS_OWN(Name, ApiId, Text)
#define KRS_RAW(Symbol)
#include "odbc/api_list.inc"
#undef KRS_FN
#undef KRS_DESC

// This second pass over the same list fills the pointer array in list order. For Text 1 it yields
// "&kApi_X, &kApi_XW,", for Text 0 only "&kApi_X,". Every entry ends in a comma, which the
// initializer accepts.
#define KRS_FN(Name, ApiId, Kind, Clear, Async, Text, Impl, Format, Params, Args, WParams, WArgs) \
    &kApi_##Name, KRS_IF_##Text(&kApi_##Name##W, )
#define KRS_DESC(Var, Name, Kind, Clear, Async, Text, Impl, Format) \
    &kApi_##Var, KRS_IF_##Text(&kApi_##Var##_W, )
const ApiDescriptor *const kApiDescriptors[] = {
#include "odbc/api_list.inc"
};
#undef KRS_FN
#undef KRS_DESC
#undef KRS_OWN

// The count is derived from the array, so it follows the list. The static_assert below stops the
// build whenever the list gains or loses a descriptor.
const size_t kApiDescriptorCount = sizeof kApiDescriptors / sizeof kApiDescriptors[0];
static_assert(sizeof kApiDescriptors / sizeof kApiDescriptors[0] == 127,
              "the driver has 127 ApiDescriptors");

namespace {

// Whether an entry's implementation is built: KRS_UNSUPPORTED is the one
// implementation with the dispatcher's own signature.
[[maybe_unused]] constexpr bool Built(SQLRETURN (*)(void *, const ApiArgs &, const ApiDescriptor *)) { return false; }
// A KRS_UNSUPPORTED implementation exactly matches the non-template overload above, and the
// non-template wins the tie, giving false. Every other implementation type lands here and gives
// true.
template <class F>
constexpr bool Built(F)
{
    return true;
}

// The exported functions that SQLGetFunctions reports.  One exported but not
// built is left out, so that the Driver Manager answers for it (IM001)
// instead of letting an application count on it.
#define KRS_FN(Name, ApiId, Kind, Clear, Async, Text, Impl, Format, Params, Args, WParams, WArgs) \
    {ApiId, Built(Impl)},
// KRS_DESC rows add no id here, because their exported functions are listed by KRS_OWN rows.
#define KRS_DESC(Var, Name, Kind, Clear, Async, Text, Impl, Format)
// KRS_OWN entries are always reported as built.
#define KRS_OWN(Name, ApiId, Text) {ApiId, true},
struct ExportedId {
    SQLUSMALLINT id;
    bool built;
};
constexpr ExportedId kExportedAll[] = {
#include "odbc/api_list.inc"
};
// This must be constexpr, because its result sizes the array in ReportedIds.
constexpr size_t CountBuilt()
{
    size_t n = 0;
    for (const ExportedId &e : kExportedAll)
        n += e.built ? 1 : 0;
    return n;
}
struct ReportedIds {
    SQLUSMALLINT ids[CountBuilt()];
};
// Copies the built ids in list order and skips unbuilt ones. The result is exactly CountBuilt()
// entries long.
constexpr ReportedIds Reported()
{
    ReportedIds r{};
    size_t n = 0;
    for (const ExportedId &e : kExportedAll)
        if (e.built)
            r.ids[n++] = e.id;
    return r;
}
// Being constexpr, this is filled at compile time, so no start-up order affects readers.
constexpr ReportedIds kReported = Reported();
#undef KRS_FN
#undef KRS_DESC
#undef KRS_OWN
#undef KRS_RAW

} // namespace

// Linear search over the reported ids; a duplicate id changes nothing.
bool API_FunctionExists(SQLUSMALLINT id)
{
    for (SQLUSMALLINT e : kReported.ids)
        if (e == id)
            return true;
    return false;
}

void API_GetFunctions(SQLUSMALLINT id, SQLUSMALLINT *exists)
{
    // With a null output nothing is written and nothing is reported.
    if (!exists)
        return;
    // The ODBC 2 form is an array of 100 flags indexed by id. It is cleared first, and ids of 100
    // or more cannot be shown.
    if (id == SQL_API_ALL_FUNCTIONS) {
        std::memset(exists, 0, 100 * sizeof(SQLUSMALLINT));
        for (SQLUSMALLINT e : kReported.ids)
            if (e < 100)
                exists[e] = SQL_TRUE;
        return;
    }
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // The ODBC 3 form is a bitmap: id e sets bit e&15 of word e>>4. For example, id 40 sets
        // bit 8 of word 2. Ids beyond the bitmap's 16 bits per word are dropped.
        std::memset(exists, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
        for (SQLUSMALLINT e : kReported.ids)
            if (e < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16)
                exists[e >> 4] |= static_cast<SQLUSMALLINT>(1u << (e & 0xF));
        return;
    }
    *exists = API_FunctionExists(id) ? SQL_TRUE : SQL_FALSE;
}
