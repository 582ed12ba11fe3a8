// The Java VM made once in a process by whichever of the driver's libraries
// comes first.
#pragma once
#include <cstdint>

// Held while a library of the driver looks for the process's Java VM and
// creates it when there is none.  The Unicode and the ANSI library loaded
// into one process each keep their own state, and HotSpot answers a second
// JNI_CreateJavaVM made while the first is under way with JNI_EEXIST (and
// hands out the VM being made as created): with the lock the second waits
// for the first to finish and then joins the VM it made.
//
// The lock is a listening socket bound to a name in the abstract socket
// namespace, which every copy of the driver in the process finds and which
// goes with the process.  That namespace is any local user's, so the name
// carries, besides the process ID, a value drawn from the random bytes the
// kernel gave the process at its start (AT_RANDOM), which no other user can
// read: nobody else can take the name before the process does.  A holder of
// the name that is not this process (one that read the name while it was
// held) is not waited for: its credentials (SO_PEERCRED) tell it apart.
class JvmCreationLock {
public:
    // Waits at most `seconds` (the connect's login timeout) for a library of
    // this process that holds the lock; with 0, at most 120 s, after which
    // the creation goes on unguarded.  Where no socket can be made, or the
    // name is another process's, it goes on unguarded at once.
    explicit JvmCreationLock(uint32_t seconds);
    ~JvmCreationLock();
    JvmCreationLock(const JvmCreationLock &) = delete;
    JvmCreationLock &operator=(const JvmCreationLock &) = delete;

    // Whether the login timeout ran out while another library of the
    // process held the lock.
    bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool timedOut_ = false;
};
