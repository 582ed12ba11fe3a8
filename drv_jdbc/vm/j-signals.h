// Keeps the Java VM's fault handlers installed.  The VM takes SIGSEGV (and
// SIGBUS, SIGFPE, SIGILL) for its own checks: implicit null checks,
// safepoint polls.  An application that saves its handlers before the VM
// starts and puts them back later (test frameworks around each test case,
// crash reporters) removes the VM's, and the VM's next check then ends the
// process.  Without libjsig.so the VM cannot chain to a handler installed
// after it started, so the driver puts the VM's handler back.
#pragma once

// Notes the handlers in place before the VM is created (the ones the VM
// itself chains to).
void jvmSignalsBeforeVm();
// Records the VM's handlers once the VM runs (created here or joined); does
// nothing when libjsig.so manages the signals.
void jvmSignalsAfterVm();
// At the entry of a back-end operation's work in Java (reads of the result
// an execution left run under the handlers that execution found, so a
// statement's handlers are looked at once): puts back each VM handler that
// was replaced, logging when that displaces a handler the VM does not chain
// to.  Within one driver entry call it looks only at the first such entry.
void jvmKeepSignals();

// The signal the VM suspends and resumes its threads with in place of
// SIGUSR2, which applications use: SIGRTMAX-3, or the next real-time signal
// below it when the application already handles that one; 0 when none is
// free.
int jvmSuspendSignal();
// In a child of fork() that makes a VM of its own, before loading it: the
// parent VM's fault handlers give way to those found before it, its
// real-time signal handlers to the default, and the next VM's are kept anew.
void jvmForgetSignals();

// For the life of the guard (the VM's creation), names jvmSuspendSignal() to
// the VM in _JAVA_SR_SIGNUM, unless the variable is already set (the user's
// choice, kept); the variable is removed again afterwards so that the
// application's child processes do not inherit it.
class JvmSuspendSignalEnv {
public:
    JvmSuspendSignalEnv();
    ~JvmSuspendSignalEnv();
    JvmSuspendSignalEnv(const JvmSuspendSignalEnv &) = delete;
    JvmSuspendSignalEnv &operator=(const JvmSuspendSignalEnv &) = delete;
private:
    bool set_ = false;
};
