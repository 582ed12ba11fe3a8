// The driver's Java support classes (kestrune/support/XAXid,
// kestrune/support/KRSClassLoader, kestrune/support/RowBlockReader,
// kestrune/support/ParamBatchFiller, kestrune/support/ClassArchiveTrainer,
// kestrune/support/ResultDescriber, kestrune/support/ResultDrain,
// kestrune/support/CatalogColumns and kestrune/support/TraceLogHandler),
// carried as class-file bytes and defined
// through the system class loader when the VM does not know them yet, and
// class loading through the driver's loader (which is given the driver's
// SASLprep for the JDBC driver's SCRAM client).
#pragma once
#include <jni.h>

#include <cstdint>

struct DrvConn;

// Class-file bytes generated at build time from the .java files of drv_jdbc/.
extern const unsigned char krs_class_XAXid[];
extern const unsigned krs_class_XAXid_len;
extern const unsigned char krs_class_KRSClassLoader[];
extern const unsigned krs_class_KRSClassLoader_len;
extern const unsigned char krs_class_RowBlockReader[];
extern const unsigned krs_class_RowBlockReader_len;
extern const unsigned char krs_class_ParamBatchFiller[];
extern const unsigned krs_class_ParamBatchFiller_len;
extern const unsigned char krs_class_ClassArchiveTrainer[];
extern const unsigned krs_class_ClassArchiveTrainer_len;
extern const unsigned char krs_class_ResultDescriber[];
extern const unsigned krs_class_ResultDescriber_len;
extern const unsigned char krs_class_ResultDrain[];
extern const unsigned krs_class_ResultDrain_len;
extern const unsigned char krs_class_TraceLogHandler[];
extern const unsigned krs_class_TraceLogHandler_len;
extern const unsigned char krs_class_CatalogColumns[];
extern const unsigned krs_class_CatalogColumns_len;
extern const unsigned char krs_class_SaslPrep[];
extern const unsigned krs_class_SaslPrep_len;

// The ResultDescriber class (defined when needed), its static methods
// and the String class, looked up once; NULL when they cannot be had (exception cleared).
struct ResultDescriberRefs {
    jclass cls;
    jmethodID describe;    // (ResultSetMetaData, int, int[], String[]) void
    jmethodID attributes;  // (ResultSetMetaData, int, int[], String[], int[]) Throwable
    jmethodID execute;     // (Statement, String, Object, int[], Object[], int[], String[], ByteBuffer) void
    jmethodID executeAscii;  // (Statement, ByteBuffer, int, Object, int[], Object[], int[], String[], ByteBuffer) void
    jmethodID prepare;     // (Connection, Statement, String) PreparedStatement
    jmethodID nextResult;  // (Statement) int
    jclass string;         // java.lang.String, for the arrays of texts they fill
    jclass object;         // java.lang.Object, for the array execute fills
    jmethodID resultSetClose;  // java.sql.ResultSet's close() V
};
// What it answers is kept for the life of the process.
const ResultDescriberRefs *jc_ResultDescriber(JNIEnv *env);

// The ResultDrain class and its static drain method
// (java.sql.Connection) boolean, defined and looked up once (the back end's
// first open, so that they are there when the Java heap is full); NULL when
// they cannot be had (exception cleared).
struct ResultDrainRefs {
    jclass cls;
    jmethodID drain;
};
const ResultDrainRefs *jc_ResultDrain(JNIEnv *env);

// The CatalogColumns class (the catalog functions from statements kept
// prepared), its static open (java.sql.Connection) CatalogColumns and the
// methods of the object it answers, defined and looked up once; NULL when
// they cannot be had (exception cleared).
struct CatalogColumnsRefs {
    jclass cls;
    jmethodID open;
    jmethodID columns;      // (String, String, String) ResultSet
    jmethodID primaryKeys;  // (String, String) ResultSet
    jmethodID tables;       // (String, String, String[]) ResultSet, null when not served
    jmethodID indexInfo;    // (String, String, boolean) ResultSet
};
const CatalogColumnsRefs *jc_CatalogColumns(JNIEnv *env);

// Finds or defines ClassArchiveTrainer (the install step's class loading);
// a local reference, or NULL with the exception left pending.
jclass jc_DefineClassArchiveTrainer(JNIEnv *env);
// Finds or defines TraceLogHandler (the JDBC driver's log in the trace); a
// local reference, or NULL with the exception left pending.
jclass jc_DefineTraceLogHandler(JNIEnv *env);
// Finds or defines XAXid; a local reference in *out.  0, or ERR_GENERAL with the Java
// exception left pending.
int jc_DefineXAXidClass(JNIEnv *env, jclass *out);
// A KRSClassLoader over the non-empty ';'-separated entries of the class
// path (each made a "file:" URL), as a local reference; NULL on any failure,
// with no exception pending.  Where the jars hold the JDBC driver's SaslPrep,
// the loader has the driver's in its place (SCRAM passwords that SASLprep
// refuses are used as given, as the server does).  The loader made last is
// kept and handed out again for the same class path.
jobject jc_NewClassLoader(JNIEnv *env, const char *classPath);
// Loads a class ('/' separators) through the loader (FindClass without one)
// on the connection's JNIEnv; NULL with the exception left pending.
jclass jc_ClassLoader_loadClass(DrvConn *c, jobject loader, const char *name);

// A new XAXid (local reference) for an X/Open identifier: format identifier,
// the two part lengths and the data bytes (global transaction identifier
// directly followed by the branch qualifier).  Each length must lie in 0..64
// and is checked before anything is copied; otherwise an XAException
// (XAER_INVAL) is raised, as the XAXid constructor does.  NULL with the
// exception pending on any failure.
jobject jc_NewXAXidParts(JNIEnv *env, jclass xidClass, int32_t formatID, int32_t gtridLength,
                         int32_t bqualLength, const char *data);

// A new RowBlockReader (local reference) over `size` bytes at `mem`, wrapped
// in a direct ByteBuffer; text it encodes goes into the named charset.  NULL
// with the exception pending on any failure.
jobject jc_NewRowBlockReader(JNIEnv *env, void *mem, int64_t size, const char *charset);
// A new ParamBatchFiller (local reference) over `size` bytes at `mem`,
// wrapped in a direct ByteBuffer; texts of bytes decode in the named
// charset.  NULL with the exception pending on any failure.
jobject jc_NewParamBatchFiller(JNIEnv *env, void *mem, int64_t size, const char *charset);
// In a child of fork() that makes a VM of its own: lets go of the kept class
// loader and support classes of the parent's VM without calling into it.
void jc_ForgetClassRefs();
