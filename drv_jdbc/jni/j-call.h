// The opening that every back-end operation on a connection or a statement
// shares: the record looked up by its handle, the calling thread attached
// (the record's env is that thread's JNIEnv), and a JNI local frame that the
// guard pops on every exit; and the one place that decides what a child of
// fork() gets from each operation.
#pragma once
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-health.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/core/j-stmt.h"
#include "odbc/contract/errnum.h"

#include <jni.h>

#include <optional>

// The operations a child of fork() gets something else from than the
// refusal every other operation gets.
enum DrvOp : int {
    DRV_OP_OTHER = 0,
    DRV_OP_ALLOC_STMT,
    DRV_OP_FREE_STMT,
    DRV_OP_DISCONNECT,
    DRV_OP_KEPT_OPTION,  // a statement option the record only keeps
    DRV_OP_CONN_DEAD,    // whether a connection is dead
    DRV_OP_XA_WORKER,    // the XA worker record of a connection
};

// What a child of fork() gets from an operation on what it inherited from a
// parent whose Java VM had started: the VM's threads, its Java objects and
// their server sessions are the parent's.  What the child opens itself runs
// on a VM of its own.
enum ForkedGets : int {
    FORKED_REFUSED,  // the operation fails with `refusal`, the fork text posted
    FORKED_RECORD,   // it works on the driver's records alone: no Java, no frame
};

struct ForkedRule {
    DrvOp op;
    ForkedGets gets;
    int refusal;
};

// For every operation, what a forked child gets.
constexpr ForkedRule kForkedChild[] = {
    {DRV_OP_OTHER, FORKED_REFUSED, ERR_GENERAL},  // HY000
    {DRV_OP_ALLOC_STMT, FORKED_RECORD, 0},        // a record; calls on it that need the VM are refused
    {DRV_OP_FREE_STMT, FORKED_RECORD, 0},         // the record is freed, its Java objects let go
    {DRV_OP_DISCONNECT, FORKED_RECORD, 0},        // the records are freed; the session stays the parent's
    {DRV_OP_KEPT_OPTION, FORKED_RECORD, 0},       // the record takes it
    {DRV_OP_CONN_DEAD, FORKED_RECORD, 0},         // dead: answered without the VM
    {DRV_OP_XA_WORKER, FORKED_RECORD, 0},         // let go unfreed (its thread is the parent's): calls run on the caller's thread
};

// What the calling process gets from `op` on a record made in generation
// `gen`: NULL unless the record was inherited through fork().
inline const ForkedRule *drvForked(DrvOp op, uint32_t gen)
{
    if (!jvmInherited(gen))
        return nullptr;
    for (const ForkedRule &r : kForkedChild)
        if (r.op == op)
            return &r;
    return &kForkedChild[0];
}

template <class Rec>
struct DrvRecord;

template <>
struct DrvRecord<DrvConn> {
    static DrvConn *of(int handle) { return drvConnOf(handle); }
    static uint32_t gen(const DrvConn *c) { return c->vmGen; }
    static bool enter(DrvConn *c, JvmEntry) { return drvConnEnter(c); }
    static void leave(DrvConn *c) { jc_AfterCall(c, nullptr, &c->errors); }
};

template <>
struct DrvRecord<DrvStmt> {
    static DrvStmt *of(int handle) { return drvStmtOf(handle); }
    static uint32_t gen(const DrvStmt *s) { return s->conn->vmGen; }
    static bool enter(DrvStmt *s, JvmEntry entry) { return drvStmtEnter(s, entry); }
    static void leave(DrvStmt *s) { jc_AfterCall(s->conn, s, &s->errors); }
};

// Holds one operation's record (DrvConn or DrvStmt) and, once pushed, its
// local frame.  The steps run apart where an operation checks its state
// between them; enter() runs both.
template <class Rec>
class DrvCall {
public:
    // `entry` says whether the operation reads the result of an execution
    // (a statement's fetch, attributes, close) or works on its own; `op`
    // what a forked child gets from it (kForkedChild).
    explicit DrvCall(int handle, JvmEntry entry = JVM_ENTRY_WORK, DrvOp op = DRV_OP_OTHER)
        : rec_(DrvRecord<Rec>::of(handle)), entry_(entry), op_(op)
    {
    }
    // What the operation's outcome says of the connection (j-health.h), while
    // the frame is still there.
    ~DrvCall()
    {
        if (afterCall_)
            DrvRecord<Rec>::leave(rec_);
    }
    DrvCall(const DrvCall &) = delete;
    DrvCall &operator=(const DrvCall &) = delete;

    // The record, or NULL for an unknown handle.
    Rec *get() const { return rec_; }
    // 0; ERR_INVALID_ARGUMENT for an unknown handle, ERR_GENERAL when the VM
    // refuses the thread, or what a forked child gets (refused: posted; the
    // record alone: 0 without entering the VM).
    int attach()
    {
        if (!rec_)
            return ERR_INVALID_ARGUMENT;
        if (const ForkedRule *r = drvForked(op_, DrvRecord<Rec>::gen(rec_))) {
            if (r->gets != FORKED_RECORD)
                return jvmRefuseForked(&rec_->errors, r->refusal);
            parents_.emplace();
            return 0;
        }
        if (!DrvRecord<Rec>::enter(rec_, entry_))
            return ERR_GENERAL;
        inJava_ = afterCall_ = true;
        // Only what this operation meets counts at its end.
        jc_TakeOutOfMemory();
        return 0;
    }
    // Whether attach() entered the VM (not so where a forked child works on
    // the record alone).
    bool inJava() const { return inJava_; }
    // Pushes the local frame on the calling thread's JNIEnv (none outside
    // the VM, nothing when one is pushed already); 0, or
    // ERR_MEMORY_ALLOCATION when it cannot be pushed.
    int pushFrame(jint capacity = 64)
    {
        if (!inJava_ || frame_)
            return 0;
        frame_.emplace(rec_->env, capacity);
        return frame_->ok() ? 0 : ERR_MEMORY_ALLOCATION;
    }
    // attach(), then pushFrame(): 0, ERR_INVALID_ARGUMENT, ERR_GENERAL or ERR_MEMORY_ALLOCATION.
    int enter(jint capacity = 64)
    {
        int rc = attach();
        return rc != 0 ? rc : pushFrame(capacity);
    }
    // Pops the frame now (before the thread is detached).
    void popFrame() { frame_.reset(); }
    // The operation frees its record: nothing is done with it at the end.
    void forget() { afterCall_ = false; }

private:
    Rec *rec_;
    JvmEntry entry_;
    DrvOp op_;
    bool inJava_ = false;
    bool afterCall_ = false;  // the end of the operation is looked at (j-health.h)
    std::optional<JniLocalFrame> frame_;
    std::optional<JvmInheritedScope> parents_;  // working on inherited records alone
};
