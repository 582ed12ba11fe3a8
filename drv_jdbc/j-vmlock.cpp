// The Java VM made once in a process by whichever of the driver's libraries
// comes first.
#include "drv_jdbc/j-vmlock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>

namespace {
// How long a library waits for another to finish making the VM: a VM start
// on a busy machine takes seconds, one that takes longer than this is left
// to fail or succeed on its own.
constexpr long kWaitNs = 120L * 1000 * 1000 * 1000;
constexpr long kPollNs = 5L * 1000 * 1000;
}  // namespace

JvmCreationLock::JvmCreationLock()
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace: no file, and
    // the name goes when the last descriptor bound to it closes.
    const int n = snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "kestrune-jvm-create-%ld",
                           static_cast<long>(getpid()));
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
    for (long waited = 0;; waited += kPollNs) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), len) == 0) {
            fd_ = fd;
            return;
        }
        const int e = errno;
        close(fd);
        if (e != EADDRINUSE || waited >= kWaitNs)
            return;
        const timespec pause{0, kPollNs};
        nanosleep(&pause, nullptr);
    }
}

JvmCreationLock::~JvmCreationLock()
{
    if (fd_ >= 0)
        close(fd_);
}
