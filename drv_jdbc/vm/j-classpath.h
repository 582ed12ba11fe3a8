// What the driver's class path was made of, told when the JDBC driver's
// class is not on it: the Java library directory, the registry file it came
// from (BNLibs), and the package and install step that lay it out, or what
// names or opens a registry file that is missing or cannot be read.
#pragma once
#include <jni.h>

#include <string>

struct ErrChain;

// Whether the exception pending on env is a ClassNotFoundException; the
// exception stays pending.
bool drvClassNotFoundPending(JNIEnv *env);
// The text that tells why `className` ('/' or '.' separators) is not on the
// class path: each of its entries (marked when there is no such file), the
// registry file read (whether it exists, can be read and has BNLibs) and
// what sets that right.
std::string drvClassPathReport(const char *className);
// Puts that text in front of the chain's records (the Java exception's), with
// its SQLSTATE (S1000), so that the Driver Manager, which ranks by SQLSTATE,
// keeps it first too.
void drvPostClassPathReport(ErrChain *chain, const char *className);
