// The Java VM made once in a process by whichever of the driver's libraries
// comes first.
#include "drv_jdbc/vm/j-vmlock.h"

#include "util/log.h"
#include "util/md5.h"

#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>

#define SRC LOG_SOURCE

namespace {
// How long a library waits for another to finish making the VM when the
// connect has no login timeout: a VM start on a busy machine takes seconds,
// one that takes longer than this is left to fail or succeed on its own.
constexpr int64_t kDefaultWaitMs = 120 * 1000;
constexpr long kPollNs = 5L * 1000 * 1000;
// How often a waiting library asks who holds the name.
constexpr int64_t kCheckMs = 100;

int64_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The name: the process ID and 8 bytes of the MD5 digest of a fixed prefix
// and the process's AT_RANDOM bytes, in hex (the digest does not give the
// bytes back); the same in every library of the process.
int lockName(char *out, size_t size)
{
    static const char kPrefix[] = "kestrune-jvm-create";
    unsigned char digest[16] = {};
    if (const auto *bytes = reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM))) {
        Md5Context md5;
        MD5Init(&md5);
        MD5Update(&md5, reinterpret_cast<const unsigned char *>(kPrefix), sizeof kPrefix - 1);
        MD5Update(&md5, bytes, 16);
        MD5Final(digest, &md5);
    }
    return snprintf(out, size, "%s-%ld-%02x%02x%02x%02x%02x%02x%02x%02x", kPrefix, static_cast<long>(getpid()),
                    digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7]);
}

// Whether the name is held by another process than this one: the
// credentials of the process that listens on it tell (SO_PEERCRED).  A
// library of this process listens as soon as it has bound the name, so a
// name refused at two checks running is not this process's; `refused`
// carries the last check's refusal.  A full queue tells nothing.
bool othersHold(const sockaddr_un &addr, socklen_t len, bool *refused)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ucred cred{};
    socklen_t n = sizeof cred;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) == 0;
    const bool wasRefused = *refused;
    *refused = !connected && errno == ECONNREFUSED;
    const bool other = connected && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) == 0 && cred.pid != getpid();
    close(fd);
    if (other)
        LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__,
                   "The Java VM creation lock is held by process %d of user %u, not this one: not waited for",
                   static_cast<int>(cred.pid), static_cast<unsigned>(cred.uid));
    else if (wasRefused && *refused)
        LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__,
                   "The Java VM creation lock is held by a socket nobody listens on: not waited for");
    return other || (wasRefused && *refused);
}
}  // namespace

JvmCreationLock::JvmCreationLock(uint32_t seconds)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace: no file, and
    // the name goes when the last descriptor bound to it closes.
    const int n = lockName(addr.sun_path + 1, sizeof addr.sun_path - 1);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int64_t start = nowMs();
    const int64_t limit = seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : kDefaultWaitMs;
    int64_t nextCheck = start;
    bool refused = false;
    while (bind(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0) {
        const int e = errno;
        const int64_t now = nowMs();
        if (e != EADDRINUSE || (now >= nextCheck && othersHold(addr, len, &refused))) {
            close(fd);
            return;
        }
        if (now >= nextCheck)
            nextCheck = now + kCheckMs;
        if (now - start >= limit) {
            LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__, "Waited %ld ms for the Java VM creation lock",
                       static_cast<long>(now - start));
            timedOut_ = seconds > 0;
            close(fd);
            return;
        }
        const timespec pause{0, kPollNs};
        nanosleep(&pause, nullptr);
    }
    // Listening lets a library that waits read who holds the name.
    listen(fd, SOMAXCONN);
    fd_ = fd;
}

JvmCreationLock::~JvmCreationLock()
{
    if (fd_ >= 0)
        close(fd_);
}
