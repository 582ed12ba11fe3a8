// The Java VM made once in a process by whichever of the driver's libraries
// comes first.
#pragma once

// Held while a library of the driver looks for the process's Java VM and
// creates it when there is none.  The Unicode and the ANSI library loaded
// into one process each keep their own state, and HotSpot answers a second
// JNI_CreateJavaVM made while the first is under way with JNI_EEXIST (and
// hands out the VM being made as created): with the lock the second waits
// for the first to finish and then joins the VM it made.  The lock is a
// name in the abstract socket namespace made of the process ID, so that
// every copy of the driver in the process finds it and it is gone with the
// process; where no socket can be made the creation goes on unguarded.
class JvmCreationLock {
public:
    JvmCreationLock();
    ~JvmCreationLock();
    JvmCreationLock(const JvmCreationLock &) = delete;
    JvmCreationLock &operator=(const JvmCreationLock &) = delete;

private:
    int fd_ = -1;
};
