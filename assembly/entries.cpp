// The exported wrappers of the functions with one ApiDescriptor, made from
// the list of entry points.  Both libraries hold every wrapper; the
// visibility (and the version script) decide which names each exports.  The
// wrappers of functions with text convert their input texts once at the edge
// (wide ones from UTF-16, narrow ones from the process's code set when the
// library keeps another).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "api/api_desc.h"
#include "assembly/export_vis.h"
#include "assembly/guest_call.h"
#include "odbc/narrow_args.h"
#include "odbc/wide_args.h"

#define KRS_UNPAREN(...) __VA_ARGS__

#define KRS_NARROW_BODY_0(Name, Args) return CallODBC(&kApi_##Name, KRS_UNPAREN Args);
#define KRS_NARROW_BODY_1(Name, Args) \
    NarrowArgs krsNarrow;             \
    return krsNarrow.Call(&kApi_##Name, KRS_UNPAREN Args);

#define KRS_FN(Name, ApiId, Kind, Clear, Async, Text, Impl, Format, Params, Args, WParams, WArgs)    \
    extern "C" KRS_VIS_##Text SQLRETURN SQL_API SQL##Name Params                                      \
    {                                                                                                 \
        return Dll_OnKnownStack([=]() -> SQLRETURN { KRS_NARROW_BODY_##Text(Name, Args) });           \
    }                                                                                                 \
    KRS_IF_##Text(extern "C" KRS_VIS_WIDE_TEXT SQLRETURN SQL_API SQL##Name##W WParams {              \
        return Dll_OnKnownStack([=]() -> SQLRETURN {                                                  \
            WideArgs krsWide;                                                                         \
            return krsWide.Call(&kApi_##Name##W, KRS_UNPAREN WArgs);                                  \
        });                                                                                           \
    })
#define KRS_DESC(Var, Name, Kind, Clear, Async, Text, Impl, Format)
#define KRS_OWN(Name, ApiId, Text)
#define KRS_RAW(Symbol)
#include "odbc/api_list.inc"
