// dlopen/dlsym/dlclose with the failure text kept per thread.
#include "platform/dynlib.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/auxv.h>

namespace {

// Each thread has its own buffer, so one thread's failure never replaces another's text. Until the
// first failure the buffer is all zeros, which reads as "". Longer texts are cut to fit by
// snprintf.
thread_local char t_error[1024];

// dlerror hands out its text only once and clears it. Copying it here keeps it until this thread's
// next failure. The fallback covers a failure for which dlerror has no text.
void KeepError(const char *fallback)
{
    const char *e = ::dlerror();
    std::snprintf(t_error, sizeof t_error, "%s", e ? e : fallback);
}

}  // namespace

PL_Module PL_LoadLibrary(const char *name)
{
    if (!name || !*name) {
        std::snprintf(t_error, sizeof t_error, "no library name given");
        return nullptr;
    }
    ::dlerror();
    // dlerror was cleared just before this call, so any text KeepError finds belongs to this
    // dlopen and not to an older failure.
    void *h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        KeepError("cannot load library");
    return h;
}

void *PL_GetProcAddress(PL_Module module, const char *name)
{
    if (!module || !name) {
        std::snprintf(t_error, sizeof t_error, "no library or symbol name given");
        return nullptr;
    }
    ::dlerror();
    // A null answer counts as a failure even when dlerror has no text; the fallback text is then
    // kept.
    void *p = ::dlsym(module, name);
    if (!p)
        KeepError("symbol not found");
    return p;
}

bool PL_FreeLibrary(PL_Module module)
{
    if (!module) {
        std::snprintf(t_error, sizeof t_error, "no library given");
        return false;
    }
    ::dlerror();
    if (::dlclose(module) != 0) {
        KeepError("cannot unload library");
        return false;
    }
    return true;
}

const char *PL_LibraryError()
{
    return t_error;
}

const char *PL_OwnLibraryName()
{
    Dl_info info{};
    // dladdr on this function's own address finds the loaded object that holds this code.
    if (!dladdr(reinterpret_cast<void *>(&PL_OwnLibraryName), &info) || !info.dli_fname)
        return nullptr;
    // The program's own headers lie in the program's image.
    Dl_info program{};
    // AT_PHDR gives the address of the program's own headers. When dladdr places them in the same
    // object as this code (same base), the code is linked into the program rather than loaded from
    // a library.
    if (dladdr(reinterpret_cast<void *>(getauxval(AT_PHDR)), &program) && program.dli_fbase == info.dli_fbase)
        return nullptr;
    const char *name = std::strrchr(info.dli_fname, '/');
    // The directory is cut off at the last '/'. A name ending in '/' leaves an empty text, which
    // answers null.
    name = name ? name + 1 : info.dli_fname;
    return *name ? name : nullptr;
}
