// Binding of the login-dialog library.
#include "drv_jdbc/connect/j-logon.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/dynlib.h"

namespace {

struct LogonLib {
    KrsLoginFn login;
    KrsLoginFreeFn release;
};

// Stored with release only after g_lib is filled, so a reader that sees it true through the
// acquire load also sees both pointers.
std::atomic<bool> g_tried{false};
LogonLib g_lib{};

// The library's two functions; both null when it cannot be had.  Tried once:
// the connect lock serialises the first use.
const LogonLib &Lib()
{
    if (!g_tried.load(std::memory_order_acquire)) {
        PL_Module m = PL_LoadLibrary("libkrslogon.so");
        if (m) {
            g_lib.login = reinterpret_cast<KrsLoginFn>(PL_GetProcAddress(m, "KrsLOGIN"));
            g_lib.release = reinterpret_cast<KrsLoginFreeFn>(PL_GetProcAddress(m, "KrsLOGIN_Free"));
            if (!g_lib.login || !g_lib.release) {
                // Both functions or neither: a library lacking either one is unloaded and treated
                // as absent.
                g_lib = LogonLib{};
                PL_FreeLibrary(m);
            }
        }
        g_tried.store(true, std::memory_order_release);
    }
    return g_lib;
}

} // namespace

int DrvLogonPrompt(void *window, const char *driverDesc, const char *connStr, char **result, int width)
{
    *result = nullptr;
    const LogonLib &lib = Lib();
    if (!lib.login)
        return 0;
    char *answer = nullptr;
    // Null texts go to the library as empty strings, and only a return of exactly 1 counts as
    // confirmed.
    int confirmed = lib.login(window, driverDesc ? driverDesc : "", connStr ? connStr : "", &answer,
                              width) == 1;
    // The answer is copied with strdup so the caller can free it with free, while the library's
    // own buffer goes back through its release function.
    if (confirmed && answer)
        *result = strdup(answer);
    lib.release(answer);
    // A confirmed dialog whose copy could not be made still answers 0.
    return confirmed && *result ? 1 : 0;
}
