// Counts what small statements cost in crossings between the driver and
// the Java VM: every JNI function the driver calls on the application's
// thread, the calls into Java among them, and the JavaVM's GetEnv.  After
// the connection is made, the thread's JNIEnv and the VM's invocation
// interface are pointed at tables of counting stubs (each adds one to its
// slot's count and jumps on to the VM's own function), so the library runs
// unchanged; any library can be measured, an earlier one too.
//   bench_jni_calls <dsn> <source table> [statements [uncounted]]
// prints per statement of each workload ("direct": SQLExecDirect of a new
// "SELECT <n>", SQLFetch, SQLGetData, SQLCloseCursor; "prepared": SQLExecute
// of "SELECT id, v FROM <table>_small WHERE id = ?" with both columns bound,
// SQLFetch, SQLCloseCursor; "columns": SQLColumns of <table> with two
// columns bound, every row fetched, SQLFreeStmt(SQL_CLOSE), a tenth as
// many) the JNI calls, the calls into Java (the Call* functions and
// NewObject*, which runs a constructor), GetEnv, and the functions called,
// most called first; "uncounted" runs the same
// statements without the stubs (for a profiler).  x86-64 only.
#include <dlfcn.h>
#include <jni.h>
#include "bench/odbc_conn.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr int kEnvSlots = sizeof(JNINativeInterface_) / sizeof(void *);
constexpr int kVmSlots = sizeof(JNIInvokeInterface_) / sizeof(void *);
static_assert(kEnvSlots == 234 && kVmSlots == 8, "the JNI 17 tables");

extern "C" {
uint64_t krs_jni_counts[kEnvSlots + kVmSlots];
void *krs_jni_orig[kEnvSlots + kVmSlots];
extern void *krs_jni_thunks[kEnvSlots + kVmSlots];
}

// One stub per slot: count, then jump to the VM's function with every
// register as the caller left it.
asm(R"(
    .text
    .macro krs_thunk n
krs_jni_thunk_\n:
    lock incq krs_jni_counts+8*\n(%rip)
    jmp *krs_jni_orig+8*\n(%rip)
    .endm
    .macro krs_thunk_addr n
    .quad krs_jni_thunk_\n
    .endm
    .altmacro
    .set krs_i, 0
    .rept 242
    krs_thunk %krs_i
    .set krs_i, krs_i+1
    .endr
    .data
    .globl krs_jni_thunks
    .p2align 3
krs_jni_thunks:
    .set krs_i, 0
    .rept 242
    krs_thunk_addr %krs_i
    .set krs_i, krs_i+1
    .endr
    .noaltmacro
    .text
)");

namespace {

const char *const kEnvNames[kEnvSlots] = {
#include "bench/jni_names.inc"
};

JNINativeInterface_ g_envTable;
JNIInvokeInterface_ g_vmTable;

// Points the calling thread's JNIEnv and the VM at the counting tables.
bool Install()
{
    void *jvm = dlopen("libjvm.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!jvm) {
        std::fprintf(stderr, "bench_jni_calls: no Java VM in the process\n");
        return false;
    }
    auto created = reinterpret_cast<jint (*)(JavaVM **, jsize, jsize *)>(dlsym(jvm, "JNI_GetCreatedJavaVMs"));
    JavaVM *vm = nullptr;
    jsize n = 0;
    JNIEnv *env = nullptr;
    if (!created || created(&vm, 1, &n) != JNI_OK || n != 1 ||
        vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK) {
        std::fprintf(stderr, "bench_jni_calls: the thread is not attached to the VM\n");
        return false;
    }
    void **envFrom = reinterpret_cast<void **>(const_cast<JNINativeInterface_ *>(env->functions));
    void **vmFrom = reinterpret_cast<void **>(const_cast<JNIInvokeInterface_ *>(vm->functions));
    void **envTo = reinterpret_cast<void **>(&g_envTable);
    void **vmTo = reinterpret_cast<void **>(&g_vmTable);
    for (int i = 0; i < kEnvSlots; ++i) {
        krs_jni_orig[i] = envFrom[i];
        envTo[i] = envFrom[i] ? krs_jni_thunks[i] : nullptr;
    }
    for (int i = 0; i < kVmSlots; ++i) {
        krs_jni_orig[kEnvSlots + i] = vmFrom[i];
        vmTo[i] = vmFrom[i] ? krs_jni_thunks[kEnvSlots + i] : nullptr;
    }
    env->functions = &g_envTable;
    vm->functions = &g_vmTable;
    return true;
}

// The counts of `statements` runs of `run` (after as many unseen ones), per run.
template <class Run>
void Measure(const char *name, int statements, Run run)
{
    for (int i = 0; i < statements; ++i)
        run(i);
    uint64_t before[kEnvSlots + kVmSlots];
    std::memcpy(before, krs_jni_counts, sizeof before);
    for (int i = 0; i < statements; ++i)
        run(statements + i);
    std::vector<std::pair<double, int>> by;
    double all = 0, java = 0;
    for (int i = 0; i < kEnvSlots; ++i) {
        const double per = static_cast<double>(krs_jni_counts[i] - before[i]) / statements;
        if (per == 0)
            continue;
        all += per;
        if (!std::strncmp(kEnvNames[i], "Call", 4) || !std::strcmp(kEnvNames[i], "NewObject") ||
            !std::strcmp(kEnvNames[i], "NewObjectA") || !std::strcmp(kEnvNames[i], "NewObjectV"))
            java += per;
        by.emplace_back(per, i);
    }
    const int getEnv = kEnvSlots + 6;  // JNIInvokeInterface_'s GetEnv
    const double envs = static_cast<double>(krs_jni_counts[getEnv] - before[getEnv]) / statements;
    std::printf("%s: per statement %.2f JNI calls, %.2f calls into Java, %.2f GetEnv\n", name, all, java, envs);
    std::sort(by.rbegin(), by.rend());
    for (const auto &b : by)
        std::printf("  %-28s %7.2f\n", kEnvNames[b.second], b.first);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_jni_calls <dsn> <source table> [statements]\n");
        return 2;
    }
    const std::string table = std::string(argv[2]) + "_small";
    const int statements = argc > 3 ? std::atoi(argv[3]) : 1000;
    const bool counted = argc <= 4 || std::strcmp(argv[4], "uncounted") != 0;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string in = std::string("DSN=") + argv[1];
    Check(SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_HANDLE_DBC,
          dbc, "connect");
    if (counted && !Install())
        return 1;

    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    Measure("direct", statements, [&](int i) {
        Check(SQLExecDirect(st, Sql("SELECT " + std::to_string(i)), SQL_NTS), SQL_HANDLE_STMT, st, "direct");
        Check(SQLFetch(st), SQL_HANDLE_STMT, st, "direct fetch");
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        Check(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_HANDLE_STMT, st, "direct get data");
        Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, "direct close");
    });
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    Check(SQLPrepare(st, Sql("SELECT id, v FROM " + table + " WHERE id = ?"), SQL_NTS), SQL_HANDLE_STMT, st,
          "prepare");
    SQLINTEGER key = 0, id = 0;
    char v[64];
    SQLLEN ind[2];
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
    SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &ind[1]);
    Measure("prepared", statements, [&](int i) {
        key = 1 + i % 1000;
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "look-up");
        Check(SQLFetch(st), SQL_HANDLE_STMT, st, "look-up fetch");
        Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, "look-up close");
    });
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    Measure("columns", statements / 10 > 0 ? statements / 10 : 1, [&](int) {
        Check(SQLColumns(st, nullptr, 0, nullptr, 0, Sql(argv[2]), SQL_NTS, nullptr, 0), SQL_HANDLE_STMT, st,
              "columns");
        char name[128];
        SQLSMALLINT type = 0;
        SQLLEN cind[2];
        SQLBindCol(st, 4, SQL_C_CHAR, name, sizeof name, &cind[0]);
        SQLBindCol(st, 5, SQL_C_SSHORT, &type, 0, &cind[1]);
        SQLRETURN rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS)
            ;
        Check(rc, SQL_HANDLE_STMT, st, "columns fetch");
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_UNBIND);
    });
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
